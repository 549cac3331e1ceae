// Renders the standard dialog and every kind of message box to PNG files in
// the folder given as the first argument.
#include "KaCoreModule.h"
#include "KaDialog.h"
#include "KaMessageBox.h"
#include "KaQRCodeMessageBox.h"
#include "KaTitleBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace
{
// A plain look close to the application's: white dialogs, a light title bar
// and the title bar pictures of the core module.
const char* kStyle = R"(
KaDialog, KaMessageBox, KaQRCodeMessageBox { background: #ffffff; border: 1px solid #c8c8c8; }
KaTitleBar { background: #f3f5f8; min-height: 36px; max-height: 36px; }
#KaTitleBarTitleLabel { padding-left: 6px; font-size: 13px; color: #333333; }
#KaTitleBarIcon { padding-left: 10px; }
QPushButton#KaTitleBarMinButton, QPushButton#KaTitleBarMaxButton, QPushButton#KaTitleBarCloseButton {
    border: none; background: transparent; }
QPushButton#KaTitleBarMaxButton { image: url(:/Resource/TilebarIcon/WinMax.png); }
QPushButton#KaTitleBarMaxButton[full="true"] { image: url(:/Resource/TilebarIcon/KaReMax.png); }
QPushButton#KaTitleBarCloseButton { image: url(:/Resource/TilebarIcon/WinClose.png); }
QPushButton#KaTitleBarCloseButton:hover { image: url(:/Resource/TilebarIcon/WinClose_hover.png); }
#label_Info { font-size: 13px; color: #333333; }
QDialogButtonBox QPushButton { min-width: 72px; min-height: 26px; }
)";

// Shows the widget without a modal loop, grabs it into a PNG and hides it again. With folder
// "screenshots" and name "dialog" the file is screenshots/dialog.png.
bool save(QWidget* widget, const QString& folder, const QString& name)
{
    widget->show();
    // Lets the pending show and layout events run, so the picture has the final sizes and style.
    QApplication::processEvents();
    const bool ok = widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    widget->hide();
    return ok;
}

// Needs a living QApplication, since QPixmap cannot be used before one exists; main calls it only
// after creating the application.
QPixmap titleIcon()
{
    return QPixmap(QStringLiteral(":/Resource/TilebarIcon/KaLogo.png"));
}

// Grabs the next modal message box, then closes it.
void grabModal(const QString& folder, const QString& name, bool* ok)
{
    // The timer is started before the call that opens the box, and fires inside the box's own
    // event loop. The lambda keeps only the pointer, so the bool behind ok must outlive the wait.
    QTimer::singleShot(200, [folder, name, ok]() {
        // No modal widget at this moment means there is nothing to grab, which counts as a
        // failure. Otherwise the new result is joined with the old *ok, so an earlier failure is
        // kept.
        if (QWidget* box = QApplication::activeModalWidget()) {
            *ok = box->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")) && *ok;
            // Ends the box's loop, which lets the blocked call in main return.
            box->close();
        } else {
            *ok = false;
        }
    });
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    // Creates missing parent folders too. If the folder cannot be made, the saves into it fail and
    // the exit code shows it.
    QDir().mkpath(folder);
    app.setStyleSheet(QString::fromLatin1(kStyle));
    app.setWindowIcon(titleIcon());
    bool ok = true;

    {
        KaDialog dialog;
        dialog.setWindowTitle(QStringLiteral("图层属性"));
        dialog.setWindowIcon(titleIcon());
        dialog.titleBar()->setMaxEnable(true);
        auto* form = new QWidget;
        auto* layout = new QFormLayout(form);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addRow(QStringLiteral("名称"), new QLineEdit(QStringLiteral("New MixedLayer")));
        layout->addRow(QStringLiteral("坐标系"), new QLineEdit(QStringLiteral("EPSG:4326")));
        layout->addRow(QString(), new QCheckBox(QStringLiteral("显示标注")));
        dialog.setCentralWidget(form);
        dialog.resize(420, 240);
        // save() stands before ok so that the picture is still made after an earlier failure; the
        // other way round, && would skip the call.
        ok = save(&dialog, folder, QStringLiteral("dialog")) && ok;
    }

    // The order within each pair matters: grabModal only sets the timer, and the message box call
    // then blocks until the timer closes the box.
    grabModal(folder, QStringLiteral("information"), &ok);
    KaMessageBox::information(nullptr, QStringLiteral("图层已导出到 D:/data/roads.shp。"));
    grabModal(folder, QStringLiteral("question"), &ok);
    KaMessageBox::question(nullptr, QStringLiteral("是否删除所选要素？"), KaMessageBox::Yes | KaMessageBox::No);
    grabModal(folder, QStringLiteral("warning"), &ok);
    KaMessageBox::warning(nullptr, QStringLiteral("图层文件无法打开。"), KaMessageBox::Ok | KaMessageBox::Cancel);
    bool checked = false;
    grabModal(folder, QStringLiteral("information_checkbox"), &ok);
    KaMessageBox::informationWithCheckBox(nullptr, QStringLiteral("地图服务访问次数已用完。"),
                                          QStringLiteral("不再提示"), &checked);
    grabModal(folder, QStringLiteral("information_qrcode"), &ok);
    // The picture is stretched to exactly 120 by 120 pixels, whatever its proportions, before
    // ImageAddRect gets it.
    KaMessageBox::information(
        nullptr, QStringLiteral("提示"), QStringLiteral("扫码加入用户群，获取帮助。"), KaMessageBox::Ok,
        {new QPushButton(QStringLiteral("稍后"))},
        KaCoreModule::ImageAddRect(QPixmap(QStringLiteral(":/Resource/DlgMessageIcon/WeChat.png")).scaled(120, 120)),
        QStringLiteral("用户群"));
    {
        // This box is built by hand and only shown, so nothing blocks and save() does the work
        // without a timer.
        KaMessageBox box;
        box.setIcon(KaMessageBox::Critical);
        box.setText(QStringLiteral("保存失败：磁盘已满。"));
        box.setStandardButtons(KaMessageBox::Ok);
        ok = save(&box, folder, QStringLiteral("error")) && ok;
    }
    {
        KaQRCodeMessageBox box(QStringLiteral("关注我们"), QStringLiteral("扫描二维码"), QStringLiteral("获取最新消息"),
                               QPixmap(QStringLiteral(":/Resource/DlgMessageIcon/WeChat.png")));
        ok = save(&box, folder, QStringLiteral("qrcode_box")) && ok;
    }
    // One missing picture is enough to make the run fail.
    return ok ? 0 : 1;
}
