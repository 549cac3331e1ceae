#pragma once

#include "KaFramelessDialog.h"

#include <memory>

class KaTitleBar;
struct KaDialogPrivate;

// The standard dialog: the system's title bar on top of a central widget in a
// frameless dialog. Subclasses put their form into the central widget. The
// title bar's close button rejects the dialog.
class KACOREMODULE_EXPORT KaDialog : public KaFramelessDialog
{
    Q_OBJECT
public:
    explicit KaDialog(QWidget* parent = nullptr);
    ~KaDialog() override;

    // Replaces the central widget; the previous one is deleted later. A null
    // widget leaves the dialog without one.
    void setCentralWidget(QWidget* widget);
    QWidget* centralWidget() const;
    KaTitleBar* titleBar() const;

signals:
    void SigResizeEventDelayHandling();

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void SlotResizeEventDelayHandling();

private:
    std::unique_ptr<KaDialogPrivate> d;
};
