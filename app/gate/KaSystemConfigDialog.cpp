/*
 * Builds one grid row per setting and keeps edits inside the form until it closes. An input's
 * content reaches its row's value only through slotApply, so an edit left unapplied is dropped.
 * Both bottom buttons end in finishWith, which records the result that writeBack tests, so
 * writeBack has to follow exec.
 */
#include "KaSystemConfigDialog.h"

#include "KaCoreModule.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace
{
// The form reads at most this many characters of a text box.
constexpr int kMaxText = 255;
}

KaSystemConfigDialog::KaSystemConfigDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("KaSystemConfigDialog"));
    setWindowTitle(tr("系统配置"));
    setModal(true);
    KaCoreModule* core = KaCoreModule::Instance();
    addRow(TextRow, tr("自动更新地址"), core->GetUpdateAddress());
    addRow(CheckRow, tr("启用控制台日志"), core->GetEnableConsoleLog() ? QStringLiteral("1") : QStringLiteral("0"));

    // Everything below the grid is placed from the row count: two rows put the buttons at y = 75
    // and make the form 140 high.
    const int n = m_rows.size();
    auto* continueButton = new QPushButton(tr("继续"), this);
    continueButton->setGeometry(370, n * 30 + 15, 75, 23);
    // Push buttons in a dialog are auto-default, so Enter in the text box would otherwise press
    // one of them.
    continueButton->setAutoDefault(false);
    auto* exitButton = new QPushButton(tr("退出"), this);
    exitButton->setGeometry(455, n * 30 + 15, 75, 23);
    exitButton->setAutoDefault(false);
    connect(continueButton, &QPushButton::clicked, this, [this] { finishWith(ConfigContinue); });
    connect(exitButton, &QPushButton::clicked, this, &KaSystemConfigDialog::reject);
    setFixedSize(550, n * 30 + 80);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void KaSystemConfigDialog::addRow(E_KA_ROW_KIND kind, const QString& label, const QString& value)
{
    const int row = m_rows.size();
    ST_KA_CONFIG_ROW entry;
    entry.kind = kind;
    entry.label = label;
    entry.value = value;
    entry.applied = value;
    auto* caption = new QLabel(label, this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setGeometry(5, row * 30, 100, 20);
    if (kind == TextRow) {
        auto* edit = new QLineEdit(value, this);
        edit->setObjectName(QStringLiteral("Edit"));
        edit->setGeometry(110, row * 30, 330, 20);
        // Captures the row number rather than entry, a local that is copied into m_rows at the
        // end. Connecting after the text is set keeps the initial fill from calling the slot
        // before the row exists.
        connect(edit, &QLineEdit::textChanged, this, [this, row] { slotInputChanged(row); });
        entry.input = edit;
    } else {
        auto* check = new QCheckBox(this);
        check->setObjectName(QStringLiteral("Button"));
        check->setGeometry(110, row * 30, 330, 20);
        // Anything but "0" counts as on, the same test writeBack uses.
        check->setChecked(value != QLatin1String("0"));
        connect(check, &QCheckBox::clicked, this, [this, row] { slotInputChanged(row); });
        entry.input = check;
    }
    entry.apply = new QPushButton(tr("应用"), this);
    entry.apply->setGeometry(455, row * 30, 75, 23);
    entry.apply->setEnabled(false);
    entry.apply->setAutoDefault(false);
    connect(entry.apply, &QPushButton::clicked, this, [this, row] { slotApply(row); });
    m_rows.append(entry);
}

QString KaSystemConfigDialog::currentContent(int row) const
{
    const ST_KA_CONFIG_ROW& entry = m_rows.at(row);
    if (auto* edit = qobject_cast<QLineEdit*>(entry.input))
        return edit->text().left(kMaxText);
    if (auto* check = qobject_cast<QCheckBox*>(entry.input))
        return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return QString();
}

void KaSystemConfigDialog::slotInputChanged(int row)
{
    ST_KA_CONFIG_ROW& entry = m_rows[row];
    // Compared with what was last applied, not with the starting value.
    entry.modified = currentContent(row) != entry.applied;
    // With "a" applied, typing "ab" enables the button and deleting the "b" disables it again.
    entry.apply->setEnabled(entry.modified);
}

void KaSystemConfigDialog::slotApply(int row)
{
    ST_KA_CONFIG_ROW& entry = m_rows[row];
    entry.value = currentContent(row);
    entry.applied = entry.value;
    entry.modified = false;
    entry.apply->setEnabled(false);
}

void KaSystemConfigDialog::reject()
{
    // Escape and the window's close button arrive here too, so they give ConfigExit (1) instead of
    // QDialog's own 0, which is ConfigNoChoice.
    finishWith(ConfigExit);
}

void KaSystemConfigDialog::finishWith(int result)
{
    m_result = result;
    done(result);
}

bool KaSystemConfigDialog::writeBack() const
{
    if (m_result != ConfigContinue)
        return false;
    KaCoreModule* core = KaCoreModule::Instance();
    // Indexes follow the order of the addRow calls in the constructor; a row inserted before these
    // shifts them.
    core->SetUpdateAddress(m_rows.at(0).value);
    core->SetEnableConsoleLog(m_rows.at(1).value != QLatin1String("0"));
    return true;
}

bool RunSystemConfigForm()
{
    KaSystemConfigDialog dialog;
    dialog.exec();
    // The dialog is still alive after exec, so its rows can be read here.
    return dialog.writeBack();
}
