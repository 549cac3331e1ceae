/*
 * Asks for the administrator password, or on the first run for a new one typed twice, and reduces
 * the answer to one result code. The constructor settles which of the two it is from the reference
 * KaAdminPassword finds, and slotLogin branches on that. Login, skip and exit end in finishWith,
 * which stores the code, clears the boxes and closes; a failed attempt shows a message and leaves
 * the dialog open. RunAdminLoginWindow reads the code before the dialog is destroyed.
 */
#include "KaAdminLoginDialog.h"

#include "KaAdminPassword.h"
#include "KaMessageBox.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <tuple>
#include <utility>

namespace
{
// Returns the text as UTF-8, the form that gets hashed; the caller has to wipe these bytes. The
// box itself keeps its text.
QByteArray takeText(QLineEdit* box)
{
    QString text = box->text();
    QByteArray bytes = text.toUtf8();
    KaAdminPassword::wipe(text);
    return bytes;
}
}

KaAdminLoginDialog::KaAdminLoginDialog(QWidget* parent)
    // A title and a close button only: the window has one size.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_firstRun(KaAdminPassword::referenceKind() == KaAdminPassword::E_KA_ADMIN_REFERENCE::None)
{
    setObjectName(QStringLiteral("KaAdminLoginDialog"));
    setWindowTitle(tr("管理员登录"));
    setModal(true);

    // Laid out, not placed: the labels take the room their words need in
    // either language, the boxes line up after the longest.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(8);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    auto addRow = [this, grid](int row, const QString& label, const QString& name) {
        auto* text = new QLabel(label, this);
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* box = new QLineEdit(this);
        box->setObjectName(name);
        box->setEchoMode(QLineEdit::Password);
        box->setMinimumWidth(140);
        text->setBuddy(box);
        grid->addWidget(text, row, 0);
        grid->addWidget(box, row, 1);
        return std::make_pair(text, box);
    };
    std::tie(m_label, m_password) = addRow(0, m_firstRun ? tr("新密码：") : tr("密码："), QStringLiteral("password"));
    // Outside the first run m_repeat stays null, which is why the code that clears it tests it
    // first.
    if (m_firstRun)
        std::tie(m_repeatLabel, m_repeat) = addRow(1, tr("确认密码："), QStringLiteral("repeat"));
    m_loginButton = new QPushButton(tr("登录"), this);
    // Return anywhere in the window logs in.
    m_loginButton->setDefault(true);
    grid->addWidget(m_loginButton, 0, 2);
    m_exitButton = new QPushButton(tr("退出"), this);
    // Push buttons in a dialog are auto-default: without this, the exit button would take over
    // Return while it has the focus.
    m_exitButton->setAutoDefault(false);
    m_skipButton = new QPushButton(tr("跳过"), this);
    m_skipButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_exitButton);
    buttons->addWidget(m_skipButton);
    buttons->addStretch();
    // On the first run the repeat box takes row 1 and pushes these buttons to row 2. They span
    // columns 1 and 2, below the box and the login button.
    grid->addLayout(buttons, m_firstRun ? 2 : 1, 1, 1, 2);
    connect(m_loginButton, &QPushButton::clicked, this, &KaAdminLoginDialog::slotLogin);
    connect(m_exitButton, &QPushButton::clicked, this, &KaAdminLoginDialog::reject);
    connect(m_skipButton, &QPushButton::clicked, this, &KaAdminLoginDialog::slotSkip);

    adjustSize();
    // Needs the final size from adjustSize: a 300x100 dialog on a 1920x1040 area starting at 0,0
    // lands at 810,470.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_password->setFocus();
}

KaAdminLoginDialog::~KaAdminLoginDialog()
{
    // QLineEdit keeps no other copy we can reach; leave nothing behind in it.
    m_password->clear();
    if (m_repeat)
        m_repeat->clear();
}

bool KaAdminLoginDialog::CheckAdminPassword()
{
    QByteArray password = takeText(m_password);
    return KaAdminPassword::check(password);
}

bool KaAdminLoginDialog::storeFirstPassword()
{
    QByteArray password = takeText(m_password);
    QByteArray repeat = takeText(m_repeat);
    QString problem;
    // Emptiness is tested first, so two empty boxes are reported as empty and not taken as a
    // matching pair.
    if (password.isEmpty())
        problem = tr("密码不能为空！");
    else if (password != repeat)
        problem = tr("两次输入的密码不一致！");
    KaAdminPassword::wipe(repeat);
    if (problem.isEmpty() && !KaAdminPassword::storeNewPassword(password))
        problem = tr("密码保存失败！");
    // Does nothing when storeNewPassword ran, since that wipes the password itself; it is needed
    // when a problem was found before that call.
    KaAdminPassword::wipe(password);
    if (problem.isEmpty())
        return true;
    KaMessageBox::information(this, problem, KaMessageBox::Ok);
    return false;
}

void KaAdminLoginDialog::slotLogin()
{
    if (m_firstRun) {
        if (storeFirstPassword())
            finishWith(LoginAccepted);
        return;
    }
    if (CheckAdminPassword()) {
        finishWith(LoginAccepted);
        return;
    }
    KaMessageBox::information(this, tr("密码错误！"), KaMessageBox::Ok);
}

void KaAdminLoginDialog::slotSkip()
{
    finishWith(LoginSkip);
}

// QDialog also calls reject for Escape and for the title bar's close button, so both count as an
// exit.
void KaAdminLoginDialog::reject()
{
    finishWith(LoginExit);
}

void KaAdminLoginDialog::finishWith(int result)
{
    // Stored before done, which ends exec. The codes are the dialog's own and do not follow
    // QDialog's Accepted and Rejected, so callers read resultCode.
    m_result = result;
    m_password->clear();
    if (m_repeat)
        m_repeat->clear();
    done(result);
}

int RunAdminLoginWindow()
{
    KaAdminLoginDialog dialog;
    dialog.exec();
    return dialog.resultCode();
}
