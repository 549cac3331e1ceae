#pragma once

#include "KaCoreModuleGlobal.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
struct KaTitleBarPrivate;

// The system's own title bar: product icon, window title and minimise,
// maximise and close buttons. Its look comes from the application's style
// sheet through the object names of its parts. Owned by its window.
class KACOREMODULE_EXPORT KaTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit KaTitleBar(QWidget* parent = nullptr);
    ~KaTitleBar() override;

    bool minEnable() const;
    bool maxEnable() const;
    bool closeEnable() const;
    QLabel* iconLabel() const;
    QLabel* titleLabel() const;
    QPushButton* maxPushButton() const;

signals:
    void SigClose();
    void SigMaxWindow();

public slots:
    void setMinEnable(bool enable);
    void setMaxEnable(bool enable);
    void setCloseEnable(bool enable);

private:
    std::unique_ptr<KaTitleBarPrivate> d;
};
