#pragma once

#include "KaDialog.h"

#include <QList>
#include <QPixmap>

class QAbstractButton;
class QPushButton;
class KaMessageBoxPrivate;
struct KaMessageBoxForm;

// The system's message box: a KaDialog with an icon, a text, an optional QR
// picture with caption, an optional check box and a button box. The static
// functions return 1 when a button of accept or yes role closed the box and
// 0 otherwise (reject or no role, or the title bar's close button).
class KACOREMODULE_EXPORT KaMessageBox : public KaDialog
{
    Q_OBJECT
public:
    // Values of QDialogButtonBox's standard buttons, handed on unchanged.
    enum StandardButton
    {
        NoButton = 0x00000000,
        Ok = 0x00000400,
        Save = 0x00000800,
        SaveAll = 0x00001000,
        Open = 0x00002000,
        Yes = 0x00004000,
        YesToAll = 0x00008000,
        No = 0x00010000,
        NoToAll = 0x00020000,
        Abort = 0x00040000,
        Retry = 0x00080000,
        Ignore = 0x00100000,
        Close = 0x00200000,
        Cancel = 0x00400000,
        Discard = 0x00800000,
        Help = 0x01000000,
        Apply = 0x02000000,
        Reset = 0x04000000,
        RestoreDefaults = 0x08000000
    };
    Q_DECLARE_FLAGS(StandardButtons, StandardButton)

    // Values of QDialogButtonBox's button roles, handed on unchanged.
    enum ButtonRole
    {
        InvalidRole = -1,
        AcceptRole,
        RejectRole,
        DestructiveRole,
        ActionRole,
        HelpRole,
        YesRole,
        NoRole,
        ResetRole,
        ApplyRole
    };

    enum Icon
    {
        NoIcon = 0,
        Information = 1,
        Warning = 2,
        Critical = 3,
        Question = 4
    };

    explicit KaMessageBox(QWidget* parent = nullptr);
    ~KaMessageBox() override;

    void setText(const QString& text);
    QString text() const;
    QString title() const;
    void setIcon(Icon icon);
    Icon icon() const;

    void setStandardButtons(StandardButtons buttons);
    QPushButton* button(StandardButton which) const;
    QList<QAbstractButton*> buttons() const;
    QPushButton* addButton(const QString& text, ButtonRole role);
    void addButton(QAbstractButton* button, ButtonRole role);
    void removeButton(QAbstractButton* button);

    void setCheckBoxVisible(bool visible);
    bool checkBoxVisible() const;
    void setCheckBoxText(const QString& text);
    QString checkBoxText() const;
    bool checked() const;

    void setQrCode(const QPixmap& qrCode, const QString& caption);
    QPixmap qrCode() const;
    QString qrCodeInfo() const;

    static int information(QWidget* parent, const QString& title, const QString& text, StandardButtons buttons = Ok,
                           QList<QPushButton*> extraButtons = QList<QPushButton*>(), const QPixmap& qrCode = QPixmap(),
                           const QString& qrCodeInfo = QString(), bool showCheckBox = false,
                           const QString& checkBoxText = QString(), bool* checked = nullptr);
    static int information(QWidget* parent, QString text, StandardButtons buttons = Ok);
    static int informationWithCheckBox(QWidget* parent, QString text, const QString& checkBoxText, bool* checked);
    static int question(QWidget* parent, QString text, StandardButtons buttons = StandardButtons(Yes | No));
    static int warning(QWidget* parent, QString text, StandardButtons buttons = Ok);

signals:
    void SigClickedButton(QAbstractButton* button);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void chooseDefaultButton();
    // Grows the box to what its contents need, but keeps it on the screen it
    // shows on; a text too long for that scrolls.
    void fitContentsWithinScreen();
    // What every static function does before and after showing its box.
    void prepare(const QString& title, Icon icon, const QString& text, StandardButtons buttons);
    int execAndReport(bool* checked);

    KaMessageBoxForm* m_form;
    KaMessageBoxPrivate* d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(KaMessageBox::StandardButtons)
