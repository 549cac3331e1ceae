#include <QApplication>
#include <QMessageBox>

// Shown by the launcher when the application library cannot be entered. Kept
// apart so the launcher itself links Qt Core only.
extern "C" __attribute__((visibility("default"))) void kaShowLoadFailure(const char* caption, const char* text)
{
    int argc = 1;
    char name[] = "kalmora";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QMessageBox::critical(nullptr, QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok);
}
