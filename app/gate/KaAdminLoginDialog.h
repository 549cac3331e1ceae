#pragma once

#include "KalmoraApplicationGlobal.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The administrator login asked before anything else is shown: a password
// box with "登录", "退出" and "跳过". On the first run (no reference set) it
// asks for a new password twice and stores its hash instead. Modal; made and
// run by RunAdminLoginWindow.
class KALMORAAPPLICATION_EXPORT KaAdminLoginDialog : public QDialog
{
    Q_OBJECT
public:
    enum E_KA_LOGIN_RESULT
    {
        LoginNoChoice = 0,
        LoginExit = 1,
        LoginSkip = 2,
        LoginAccepted = 3
    };

    explicit KaAdminLoginDialog(QWidget* parent = nullptr);
    ~KaAdminLoginDialog() override;

    int resultCode() const { return m_result; }
    bool isFirstRun() const { return m_firstRun; }

    // Reads the password box and checks it; the box keeps its text.
    bool CheckAdminPassword();

public slots:
    void reject() override;

private slots:
    void slotLogin();
    void slotSkip();

private:
    void finishWith(int result);
    bool storeFirstPassword();

    bool m_firstRun = false;
    int m_result = LoginNoChoice;
    QLabel* m_label = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_repeatLabel = nullptr;
    QLineEdit* m_repeat = nullptr;
    QPushButton* m_loginButton = nullptr;
    QPushButton* m_exitButton = nullptr;
    QPushButton* m_skipButton = nullptr;
};

// Runs the login; one of KaAdminLoginDialog::E_KA_LOGIN_RESULT.
KALMORAAPPLICATION_EXPORT int RunAdminLoginWindow();
