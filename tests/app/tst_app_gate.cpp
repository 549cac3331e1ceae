/*
 * Tests the admin password check, the login and first-run windows and the settings form against a
 * real config.ini, a live log folder and two local HTTPS servers. initTestCase builds this fixture
 * once, and init clears the settings before each test and data row, so a test starts with just the
 * Admin keys it writes itself. Reference hashes come from the external argon2 tool, which keeps
 * them independent of the code under test. QtTest runs the slots in declaration order, and
 * noPasswordInTheLog has to stay last because it shuts logging down and searches what the others
 * logged.
 */
#include "KaAdminLoginDialog.h"
#include "KaAdminPassword.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaLogSystem.h"
#include "KaSystemConfigDialog.h"
#include "KaTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sodium.h>

namespace
{
// Mixes ASCII, a blank and Chinese characters, so typing, UTF-8 conversion and storing are all
// tried beyond plain Latin text. The ASCII start is the part noPasswordInTheLog searches for.
const QByteArray kPassword = "Pw-7c1e9 长城";

// An Argon2id string made by the reference tool.
QByteArray argon2(const QByteArray& password, const QStringList& options = {"-id"})
{
    // The salt is fixed, so equal passwords and options give equal strings. The password goes in
    // through standard input, and -e limits the output to the encoded hash.
    QProcess tool;
    tool.start(QStringLiteral("argon2"), QStringList{"kalmorasaltsalt"} + options + QStringList{"-e"});
    tool.waitForStarted();
    tool.write(password);
    // The tool reads the password up to end of input, so without this it would keep waiting.
    tool.closeWriteChannel();
    tool.waitForFinished();
    return tool.readAllStandardOutput().trimmed();
}

// Gives 32 lower-case hex digits, a kind of reference the check has to refuse even when the
// password is right.
QByteArray md5Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The folder has to exist before the open, because QFile creates files but not their parents.
    // Opening with WriteOnly truncates, so a shorter document leaves no tail of a longer one.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    // A file that cannot be opened reads as an empty array.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Closes the next message box that opens and keeps its text.
class MessageCatcher : public QObject
{
public:
    // A modal box runs its own event loop inside the click that opened it, so the test's next line
    // waits until the box is gone. A timer still fires in that loop, which is why the box is
    // closed from here. Create the catcher before the first action that can open a box.
    explicit MessageCatcher(QWidget* owner)
        : m_owner(owner)
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // The watched window may itself be the active modal widget; without this test it would
            // be closed like a message.
            if (!modal || modal == m_owner)
                return;
            // Labels without text, such as one that holds an icon, are left out. A box with the
            // labels 提示 and 密码错误！ is kept as "提示|密码错误！".
            QStringList texts;
            for (QLabel* label : modal->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    texts << label->text();
            messages << texts.join(QLatin1Char('|'));
            modal->close();
        });
        m_timer.start();
    }
    // One entry for each closed box, in the order they appeared, so the tests can check both the
    // texts and their number.
    QStringList messages;

private:
    QWidget* m_owner;
    QTimer m_timer;
};

void typeInto(QLineEdit* box, const QByteArray& text)
{
    // Replaces whatever the box held. The text goes in one UTF-16 unit at a time, which suits
    // kPassword, whose Chinese characters take one unit each.
    box->setFocus();
    box->clear();
    // Latin letters as keys, the rest as an input method commits them.
    for (const QChar c : QString::fromUtf8(text)) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(box, QString(c));
        } else {
            // QTest::keyClicks only handles characters it can map to a key, so the others are sent
            // as committed input, the way an input method delivers them.
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(box, &commit);
        }
    }
}
}

class TestAppGate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    // QtTest calls a slot ending in _data once to build the rows, then runs the slot of the same
    // name for each row.
    void passwordCheck_data();
    void passwordCheck();
    void loginWindow_data();
    void loginWindow();
    void firstRunStoresAHash();
    void exitLeavesTheSettingsAlone();
    void configForm_data();
    void configForm();
    void noPasswordInTheLog();

private:
    QString m_dir;
    QString m_logDir;
    // Served folder of the trusted server; its subfolder "self" belongs to the self-signed one.
    // Both are removed along with this object.
    QTemporaryDir m_tls;
    // The server processes are members so that they outlive initTestCase and serve all rows.
    QProcess m_trusted;
    QProcess m_selfSigned;
    // Host and port without a scheme, the form in which PasswordHost is written.
    QString m_trustedHost;
    QString m_selfSignedHost;
};

void TestAppGate::initTestCase()
{
    m_dir = KaTest::resetProgramDir();
    QVERIFY(!m_dir.isEmpty());
    m_logDir = m_dir + "/log/";
    QDir().mkpath(m_logDir);
    // Logging starts ahead of the first password check, so the last test has real output to
    // search.
    QVERIFY(KaLogSystem::instance()->load(m_logDir, KaMapCore::E_KALOG_LEVEL_TYPE(31), 10, 0));
    KaConfigIni::setConfigPath(m_dir + "/config.ini");
    // sodium_init returns 0 the first time and 1 when the library is already set up, so only a
    // negative value is a failure.
    QVERIFY(sodium_init() >= 0);

    QVERIFY(m_tls.isValid());
    QVERIFY(KaTest::makeCaSignedCertificate(m_tls.path(), "good", "IP:127.0.0.1"));
    // OpenSSL takes its trusted authorities from this file. The "good" certificate therefore
    // verifies, while the self-signed one does not. It must be set before the first request.
    qputenv("SSL_CERT_FILE", QFile::encodeName(m_tls.path() + "/ca.pem"));
    const QString trusted = KaTest::startHttpsServer(m_trusted, m_tls.path(), "good.pem", "good.key");
    QVERIFY(!trusted.isEmpty());
    m_trustedHost = QUrl(trusted).authority();
    QDir().mkpath(m_tls.path() + "/self");
    const QString selfSigned = KaTest::startSelfSignedHttpsServer(m_selfSigned, m_tls.path() + "/self");
    QVERIFY(!selfSigned.isEmpty());
    m_selfSignedHost = QUrl(selfSigned).authority();
}

void TestAppGate::init()
{
    // A PasswordHash left from an earlier row would take precedence over the document, so rows
    // that rely on the server need a fresh file.
    QFile::remove(m_dir + "/config.ini");
    // Written after the removal, or it would vanish with the old file.
    KaConfigIni::setConfig("Admin", "MgrCfg", true);
}

void TestAppGate::cleanupTestCase()
{
    // Both servers are told to stop before either is waited for, so they end side by side. Waiting
    // matters because a QProcess should not be destroyed while its program still runs.
    m_trusted.kill();
    m_selfSigned.kill();
    m_trusted.waitForFinished();
    m_selfSigned.waitForFinished();
}

void TestAppGate::passwordCheck_data()
{
    // An empty hash leaves PasswordHash unset, and an empty document removes the served file, so a
    // row names only the sources it wants to exist.
    QTest::addColumn<QByteArray>("hash");
    QTest::addColumn<QString>("host"); // "trusted", "self-signed", other text as it stands
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("accepted");
    const QByteArray good = argon2(kPassword);
    // Pins the tool's defaults of 4096 KiB, 3 passes and 1 lane. The replacements below look for
    // exactly these texts; with other defaults they would change nothing and the cost rows would
    // test a valid hash.
    QVERIFY(good.startsWith("$argon2id$v=19$m=4096,t=3,p=1$"));
    QByteArray huge = good;
    // 1048576 KiB is 1 GiB. The digest no longer fits the changed parameter, but the row also has
    // a time limit, so it tests a refusal made before any hashing.
    huge.replace("m=4096", "m=1048576");
    QByteArray manyPasses = good;
    // 3 passes are accepted and 11 refused, so the limit lies somewhere from 3 to 10.
    manyPasses.replace("t=3", "t=11");
    QByteArray thousandPasses = good;
    thousandPasses.replace("t=3", "t=1000");
    const QByteArray document = "<pwd>" + good + "</pwd>";

    QTest::newRow("setting") << good << "" << QByteArray() << kPassword << true;
    // Differs from kPassword only in the case of its first letter.
    QTest::newRow("setting, wrong password") << good << "" << QByteArray() << QByteArray("pw-7c1e9 长城") << false;
    QTest::newRow("setting, empty password") << good << "" << QByteArray() << QByteArray() << false;
    QTest::newRow("setting, MD5") << md5Hex(kPassword) << "" << QByteArray() << kPassword << false;
    QTest::newRow("setting, MD5 upper case") << md5Hex(kPassword).toUpper() << "" << QByteArray() << kPassword << false;
    QTest::newRow("setting, upper case") << good.toUpper() << "" << QByteArray() << kPassword << false;
    QTest::newRow("setting, Argon2i") << argon2(kPassword, {"-i"}) << "" << QByteArray() << kPassword << false;
    QTest::newRow("setting, 1 GiB cost") << huge << "" << QByteArray() << kPassword << false;
    QTest::newRow("setting, 11 passes") << manyPasses << "" << QByteArray() << kPassword << false;
    QTest::newRow("setting, 1000 passes") << thousandPasses << "" << QByteArray() << kPassword << false;
    // The parameters take 30 characters and the 15-byte salt 20 more in Base64, so 40 characters
    // end inside the salt with no digest at all.
    QTest::newRow("setting, cut short") << good.left(40) << "" << QByteArray() << kPassword << false;
    // The document alone would accept this password. The refusal shows that a stored hash is
    // decisive and the server is no fallback.
    QTest::newRow("setting wins over document") << argon2("other") << "trusted" << document << kPassword << false;
    QTest::newRow("document") << QByteArray() << "trusted" << document << kPassword << true;
    // Line breaks and blanks around the hash have to be tolerated, as does an XML declaration.
    QTest::newRow("document with declaration") << QByteArray() << "trusted"
                                               << "<?xml version=\"1.0\"?>\n<pwd>\n " + good + "\n</pwd>\n"
                                               << kPassword << true;
    QTest::newRow("document, wrong password") << QByteArray() << "trusted" << document << QByteArray("x") << false;
    QTest::newRow("document, MD5") << QByteArray() << "trusted"
                                   << "<pwd>" + md5Hex(kPassword) + "</pwd>" << kPassword << false;
    // The hash is right but sits one level down: pwd has to be the root element.
    QTest::newRow("document, pwd nested") << QByteArray() << "trusted"
                                          << "<a><pwd>" + good + "</pwd></a>" << kPassword << false;
    QTest::newRow("document, pwd in a namespace") << QByteArray() << "trusted"
                                                  << "<pwd xmlns=\"urn:x\">" + good + "</pwd>" << kPassword << false;
    QTest::newRow("document, not XML") << QByteArray() << "trusted"
                                       << "<pwd>" + good << kPassword << false;
    // The entity would expand to the right hash, so accepting this row would mean the DTD had been
    // processed.
    QTest::newRow("document, with a DTD")
        << QByteArray() << "trusted"
        << "<!DOCTYPE pwd [<!ENTITY h \"" + good + "\">]><pwd>&h;</pwd>" << kPassword << false;
    QTest::newRow("document missing (404)") << QByteArray() << "trusted" << QByteArray() << kPassword << false;
    QTest::newRow("self-signed server") << QByteArray() << "self-signed" << document << kPassword << false;
    // Placed in a URL, this text would bring its own path, and its question mark would turn what
    // follows into a query.
    QTest::newRow("host with a path") << QByteArray() << "127.0.0.1:1/x?" << document << kPassword << false;
}

void TestAppGate::passwordCheck()
{
    QFETCH(QByteArray, hash);
    QFETCH(QString, host);
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, typed);
    QFETCH(bool, accepted);
    if (!hash.isEmpty())
        KaConfigIni::setConfig("Admin", "PasswordHash", QString::fromLatin1(hash));
    // The ports are known only at run time, so the rows use two words that are replaced here by
    // the real addresses.
    const QString hostValue = host == "trusted" ? m_trustedHost : host == "self-signed" ? m_selfSignedHost : host;
    if (!hostValue.isEmpty())
        KaConfigIni::setConfig("Admin", "PasswordHost", hostValue);
    // The servers answer with whole files (status line included).
    for (const QString& root : {m_tls.path(), m_tls.path() + "/self"}) {
        // Both servers offer the same document, so the self-signed row differs from the accepted
        // one only in its certificate and not by a missing file.
        const QString path = root + "/admin/debug.xml";
        if (document.isEmpty())
            QFile::remove(path);
        else
            writeFile(path, "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + document);
    }
    QByteArray password = typed;
    // A copied QByteArray shares its buffer. Detaching gives this one its own, so clearing it
    // inside check cannot reach the row's data or kPassword.
    password.detach();
    // Row names act as switches: those containing "cost" or "passes" must finish within 1000 ms,
    // so renaming such a row drops its time check.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(KaAdminPassword::check(password), accepted);
    // Refused references cost no hashing at all.
    if (QByteArray(QTest::currentDataTag()).contains("cost") || QByteArray(QTest::currentDataTag()).contains("passes"))
        QVERIFY2(timer.elapsed() < 1000, QByteArray::number(timer.elapsed()).constData());
    // The check empties the caller's password whether it was accepted or refused.
    QVERIFY(password.isEmpty());
}

void TestAppGate::loginWindow_data()
{
    QTest::addColumn<int>("wrongTries");
    QTest::addColumn<QString>("finish"); // "button", "return", "exit", "skip", "close"
    // 3 means logged in, 2 skipped, and 1 left by the exit button or by closing. While the window
    // is open the code is 0.
    QTest::addColumn<int>("result");
    QTest::newRow("log in") << 0 << "button" << 3;
    QTest::newRow("Return logs in") << 0 << "return" << 3;
    QTest::newRow("exit") << 0 << "exit" << 1;
    QTest::newRow("window closed") << 0 << "close" << 1;
    QTest::newRow("three wrong tries, then skip") << 3 << "skip" << 2;
    QTest::newRow("a wrong try, then the right one") << 1 << "return" << 3;
}

void TestAppGate::loginWindow()
{
    QFETCH(int, wrongTries);
    QFETCH(QString, finish);
    QFETCH(int, result);
    // Stored before the window is built, because the window would otherwise come up in its
    // first-run form.
    KaConfigIni::setConfig("Admin", "PasswordHash", QString::fromLatin1(argon2(kPassword)));
    KaAdminLoginDialog dialog;
    QVERIFY(!dialog.isFirstRun());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("管理员登录"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* box = dialog.findChild<QLineEdit*>("password");
    QVERIFY(box);
    QCOMPARE(box->echoMode(), QLineEdit::Password);
    QPushButton* login = nullptr;
    QPushButton* exitButton = nullptr;
    QPushButton* skip = nullptr;
    // Buttons are told apart by their captions. A changed caption leaves its pointer null, which
    // the check after the loop reports.
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("登录"))
            login = button;
        else if (button->text() == QStringLiteral("退出"))
            exitButton = button;
        else if (button->text() == QStringLiteral("跳过"))
            skip = button;
    }
    QVERIFY(login && exitButton && skip);
    MessageCatcher catcher(&dialog);
    for (int i = 0; i < wrongTries; ++i) {
        typeInto(box, "wrong " + QByteArray::number(i));
        QTest::mouseClick(login, Qt::LeftButton);
        // A wrong try must leave the window open, the typed text in place and the result
        // undecided.
        QVERIFY(dialog.isVisible());
        QCOMPARE(box->text(), QStringLiteral("wrong %1").arg(i));
        QCOMPARE(dialog.resultCode(), 0);
    }
    QStringList expected;
    for (int i = 0; i < wrongTries; ++i)
        expected << QStringLiteral("提示|密码错误！");
    QCOMPARE(catcher.messages, expected);
    // Exit, skip and close must work without a right password, so those rows type nothing more.
    if (finish == "button" || finish == "return")
        typeInto(box, kPassword);
    if (finish == "button")
        QTest::mouseClick(login, Qt::LeftButton);
    else if (finish == "return")
        QTest::keyClick(box, Qt::Key_Return);
    else if (finish == "exit")
        QTest::mouseClick(exitButton, Qt::LeftButton);
    else if (finish == "skip")
        QTest::mouseClick(skip, Qt::LeftButton);
    else
        dialog.close();
    QCOMPARE(dialog.resultCode(), result);
    QVERIFY(!dialog.isVisible());
    // Finishing the window in any of these ways opens no further message.
    QCOMPARE(catcher.messages.size(), wrongTries);
}

void TestAppGate::firstRunStoresAHash()
{
    // init left no PasswordHash, so this window asks for a new password and its repetition.
    KaAdminLoginDialog dialog;
    QVERIFY(dialog.isFirstRun());
    dialog.show();
    auto* box = dialog.findChild<QLineEdit*>("password");
    auto* repeat = dialog.findChild<QLineEdit*>("repeat");
    QVERIFY(box && repeat);
    MessageCatcher catcher(&dialog);
    typeInto(box, kPassword);
    typeInto(repeat, kPassword + "x");
    QTest::keyClick(repeat, Qt::Key_Return);
    // Two empty boxes agree with each other, so the comparison alone would let them through;
    // emptiness needs its own message.
    typeInto(box, QByteArray());
    typeInto(repeat, QByteArray());
    QTest::keyClick(repeat, Qt::Key_Return);
    QCOMPARE(catcher.messages,
             (QStringList{QStringLiteral("提示|两次输入的密码不一致！"), QStringLiteral("提示|密码不能为空！")}));
    // Neither refused attempt may leave anything behind in the settings.
    QVERIFY(KaConfigIni::config("Admin", "PasswordHash", QString()).toString().isEmpty());
    typeInto(box, kPassword);
    typeInto(repeat, kPassword);
    QTest::keyClick(repeat, Qt::Key_Return);
    QCOMPARE(dialog.resultCode(), 3);

    const QByteArray stored = KaConfigIni::config("Admin", "PasswordHash", QString()).toString().toLatin1();
    QVERIFY2(stored.startsWith("$argon2id$v=19$"), stored.constData());
    // Asks libsodium directly, where 0 means a match, so the stored hash is confirmed without
    // relying on KaAdminPassword.
    QCOMPARE(crypto_pwhash_str_verify(stored.constData(), kPassword.constData(), kPassword.size()), 0);
    QVERIFY(!readFile(m_dir + "/config.ini").contains(kPassword));
    // Percent-encoding turns the blank into %20 and the Chinese characters into UTF-8 escapes, a
    // form the plain search above would miss.
    QVERIFY(!readFile(m_dir + "/config.ini").contains(kPassword.toPercentEncoding()));

    // A second window has to find the stored hash and ask for a login instead.
    KaAdminLoginDialog next;
    QVERIFY(!next.isFirstRun());
    QByteArray again = kPassword;
    again.detach();
    QVERIFY(KaAdminPassword::check(again));
}

void TestAppGate::exitLeavesTheSettingsAlone()
{
    KaConfigIni::setConfig("Admin", "PasswordHash", QString::fromLatin1(argon2(kPassword)));
    // Taken after the hash is stored, so a later difference can only come from the window.
    const QByteArray before = readFile(m_dir + "/config.ini");
    KaAdminLoginDialog dialog;
    dialog.show();
    MessageCatcher catcher(&dialog);
    typeInto(dialog.findChild<QLineEdit*>("password"), "wrong");
    QTest::keyClick(dialog.findChild<QLineEdit*>("password"), Qt::Key_Return);
    dialog.reject();
    QCOMPARE(dialog.resultCode(), 1);
    QCOMPARE(readFile(m_dir + "/config.ini"), before);
}

void TestAppGate::configForm_data()
{
    QTest::addColumn<QStringList>("steps"); // type:<text>, apply:<row>, toggle, continue, exit, close
    // Expected state of the two apply buttons just before the closing step: row 0 is the address,
    // row 1 the console log box.
    QTest::addColumn<QList<bool>>("applyEnabled");
    QTest::addColumn<bool>("continued");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("consoleLog");
    const QString old = QStringLiteral("http://127.0.0.1:1/old");
    // 17 characters of prefix and 300 letters make 317; the cut to 255 keeps the prefix and 238
    // letters.
    const QString longAddress = QStringLiteral("http://127.0.0.1/") + QString(300, QLatin1Char('a'));
    QTest::newRow("typed, not applied") << QStringList{"type:http://new", "continue"} << QList<bool>{true, false}
                                        << true << old << false;
    QTest::newRow("applied") << QStringList{"type:http://new", "apply:0", "continue"} << QList<bool>{false, false}
                             << true << "http://new" << false;
    // After applying, the new address is what the box is compared with. Typing the old one counts
    // as a change again, but it is not applied, so the new one is handed over.
    QTest::newRow("applied, then the old text again")
        << QStringList{"type:http://new", "apply:0", "type:" + old, "continue"} << QList<bool>{true, false} << true
        << "http://new" << false;
    // The button follows the difference from the applied value, not the fact that something was
    // typed.
    QTest::newRow("typed back to the start") << QStringList{"type:http://new", "type:" + old, "continue"}
                                             << QList<bool>{false, false} << true << old << false;
    QTest::newRow("toggled twice") << QStringList{"toggle", "toggle", "continue"} << QList<bool>{false, false} << true
                                   << old << false;
    QTest::newRow("toggled and applied") << QStringList{"toggle", "apply:1", "continue"} << QList<bool>{false, false}
                                         << true << old << true;
    QTest::newRow("long address cut to 255") << QStringList{"type:" + longAddress, "apply:0", "continue"}
                                             << QList<bool>{false, false} << true << longAddress.left(255) << false;
    // Even applied values stay in the form unless it is left through the continue button.
    QTest::newRow("exit hands nothing over") << QStringList{"type:http://new", "apply:0", "toggle", "apply:1", "exit"}
                                             << QList<bool>{false, false} << false << old << false;
    QTest::newRow("closed hands nothing over")
        << QStringList{"type:http://new", "apply:0", "close"} << QList<bool>{false, false} << false << old << false;
}

void TestAppGate::configForm()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, applyEnabled);
    QFETCH(bool, continued);
    QFETCH(QString, address);
    QFETCH(bool, consoleLog);
    // The core module is one shared object that keeps its values between rows, so each row sets
    // its own start.
    KaCoreModule::Instance()->SetUpdateAddress(QStringLiteral("http://127.0.0.1:1/old"));
    KaCoreModule::Instance()->SetEnableConsoleLog(false);
    const QByteArray settingsBefore = readFile(m_dir + "/config.ini");
    KaSystemConfigDialog form;
    QCOMPARE(form.windowTitle(), QStringLiteral("系统配置"));
    // Two rows of 30 pixels plus 80 give a height of 140.
    QCOMPARE(form.size(), QSize(550, 2 * 30 + 80));
    form.show();
    auto* edit = form.findChild<QLineEdit*>();
    auto* check = form.findChild<QCheckBox*>();
    QVERIFY(edit && check);
    QCOMPARE(edit->text(), QStringLiteral("http://127.0.0.1:1/old"));
    QVERIFY(!check->isChecked());
    QPushButton* continueButton = nullptr;
    QPushButton* exitButton = nullptr;
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("继续"))
            continueButton = button;
        if (button->text() == QStringLiteral("退出"))
            exitButton = button;
    }
    QVERIFY(continueButton && exitButton);
    QVERIFY(!form.rows().at(0).apply->isEnabled() && !form.rows().at(1).apply->isEnabled());
    for (const QString& step : steps) {
        if (step.startsWith("type:")) {
            // With everything selected, the first key replaces the old text.
            edit->selectAll();
            QTest::keyClicks(edit, step.mid(5));
        } else if (step.startsWith("apply:")) {
            QTest::mouseClick(form.rows().at(step.mid(6).toInt()).apply, Qt::LeftButton);
        } else if (step == "toggle") {
            // Clicks near the left edge, where the tick box is drawn, since the widget can be
            // wider than its clickable part.
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
        } else {
            QCOMPARE((QList<bool>{form.rows().at(0).apply->isEnabled(), form.rows().at(1).apply->isEnabled()}),
                     applyEnabled);
            if (step == "continue")
                QTest::mouseClick(continueButton, Qt::LeftButton);
            else if (step == "exit")
                QTest::mouseClick(exitButton, Qt::LeftButton);
            else
                form.close();
        }
    }
    QCOMPARE(form.resultCode(), continued ? 2 : 1);
    // Called after each way of leaving: it hands the applied values to the core module only after
    // continue, and its result says whether it did.
    QCOMPARE(form.writeBack(), continued);
    QCOMPARE(KaCoreModule::Instance()->GetUpdateAddress(), address);
    QCOMPARE(KaCoreModule::Instance()->GetEnableConsoleLog(), consoleLog);
    // The values go to the core module alone; config.ini must stay the same byte for byte.
    QCOMPARE(readFile(m_dir + "/config.ini"), settingsBefore);
}

void TestAppGate::noPasswordInTheLog()
{
    // Every path above ran with logging at all levels: nothing of the
    // password reached a log file.
    KaLogSystem::instance()->unLoad();
    const QStringList files = QDir(m_logDir).entryList(QDir::Files);
    // With no log files the loop below would pass without having searched anything.
    QVERIFY(!files.isEmpty());
    for (const QString& name : files) {
        const QByteArray log = readFile(m_logDir + name);
        // Only the ASCII start is searched for, since its bytes are the same in UTF-8 and in the
        // usual Chinese encodings.
        QVERIFY(!log.contains("Pw-7c1e9"));
    }
}

// Creates the QApplication that the widgets need.
QTEST_MAIN(TestAppGate)
#include "tst_app_gate.moc"
