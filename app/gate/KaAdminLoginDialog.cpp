#include "KaAdminLoginDialog.h"

#include "KaAdminPassword.h"
#include "KaMessageBox.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace
{
QByteArray takeText(QLineEdit* box)
{
    QString text = box->text();
    QByteArray bytes = text.toUtf8();
    KaAdminPassword::wipe(text);
    return bytes;
}
}

KaAdminLoginDialog::KaAdminLoginDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_firstRun(KaAdminPassword::referenceKind() == KaAdminPassword::E_KA_ADMIN_REFERENCE::None)
{
    setObjectName(QStringLiteral("KaAdminLoginDialog"));
    setWindowTitle(tr("管理员登录"));
    setModal(true);
    // The first run asks twice, on a second row; the labels need more room.
    const int labelWidth = m_firstRun ? 60 : 45;
    const int boxX = 5 + labelWidth;
    const int buttonsY = m_firstRun ? 70 : 40;

    m_label = new QLabel(m_firstRun ? tr("新密码：") : tr("密码："), this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setGeometry(5, 10, labelWidth, 20);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setGeometry(boxX, 10, 120, 20);
    if (m_firstRun) {
        m_repeatLabel = new QLabel(tr("确认密码："), this);
        m_repeatLabel->setAlignment(Qt::AlignCenter);
        m_repeatLabel->setGeometry(5, 40, labelWidth, 20);
        m_repeat = new QLineEdit(this);
        m_repeat->setObjectName(QStringLiteral("repeat"));
        m_repeat->setEchoMode(QLineEdit::Password);
        m_repeat->setGeometry(boxX, 40, 120, 20);
    }
    m_loginButton = new QPushButton(tr("登录"), this);
    m_loginButton->setGeometry(boxX + 125, 10, 70, 23);
    // Return anywhere in the window logs in.
    m_loginButton->setDefault(true);
    m_exitButton = new QPushButton(tr("退出"), this);
    m_exitButton->setGeometry(50, buttonsY, 75, 23);
    m_exitButton->setAutoDefault(false);
    m_skipButton = new QPushButton(tr("跳过"), this);
    m_skipButton->setGeometry(140, buttonsY, 75, 23);
    m_skipButton->setAutoDefault(false);
    connect(m_loginButton, &QPushButton::clicked, this, &KaAdminLoginDialog::slotLogin);
    connect(m_exitButton, &QPushButton::clicked, this, &KaAdminLoginDialog::reject);
    connect(m_skipButton, &QPushButton::clicked, this, &KaAdminLoginDialog::slotSkip);

    setFixedSize(boxX + 200, buttonsY + 70);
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
    if (password.isEmpty())
        problem = tr("密码不能为空！");
    else if (password != repeat)
        problem = tr("两次输入的密码不一致！");
    KaAdminPassword::wipe(repeat);
    if (problem.isEmpty() && !KaAdminPassword::storeNewPassword(password))
        problem = tr("密码保存失败！");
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

void KaAdminLoginDialog::reject()
{
    finishWith(LoginExit);
}

void KaAdminLoginDialog::finishWith(int result)
{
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
