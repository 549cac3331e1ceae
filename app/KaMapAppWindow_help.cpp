// The "Helps" category and the status bar of the main window.
#include "KaMapAppWindow.h"
#include "KaMapAppWindow_p.h"

#include "KaCoreModule.h"
#include "KaCurrentLayerBar.h"
#include "KaMessageBox.h"
#include "KaProgressManagerBar.h"
#include "KaQRCodeMessageBox.h"
#include "KaShownStateHold.h"
#include "SARibbonCategory.h"
#include "SARibbonPannel.h"

#include <QAction>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

namespace
{
// The makers' customer-service number and the names of their mobile
// programs, as the help texts show them.
const char* const kServicePhone = "400-000-0000";

// TolerantMode lets QUrl mend small slips in the text, such as a blank in the path, which is
// percent-encoded instead of making the address invalid.
void openWebAddress(const QString& address)
{
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}
}

// Builds two panels: four entries that lead out of the program, then About. The handlers ask
// KaCoreModule for an address, or load a picture, at each click, so building the page does
// neither.
void KaMapAppWindow::InitHelpCategoryPage(SARibbonCategory* category)
{
    auto* links = new SARibbonPannel(category);
    links->setPannelName(QStringLiteral("RibbonHelpPannel_0"));
    QAction* web = CreateAction(tr("Web Version"), QStringLiteral(":/style/toolbar_help/Web_Version.svg"));
    connect(web, &QAction::triggered, this, []() { openWebAddress(KaCoreModule::GetKaMapWebUrl()); });
    links->addLargeAction(web);
    QAction* applet = CreateAction(tr("Applet"), QStringLiteral(":/style/toolbar_help/Applet.svg"));
    connect(applet, &QAction::triggered, this, [this]() {
        showQrCodeBox(tr("Kalmora"), tr("Scan to view satellite imagery!"), tr("Kalmora Mini Program"),
                      QPixmap(QStringLiteral(":/style/QRCode/mini_program.png")));
    });
    links->addLargeAction(applet);
    QAction* mobile = CreateAction(tr("Mobile App"), QStringLiteral(":/style/toolbar_help/Mobile_App.svg"));
    connect(mobile, &QAction::triggered, this, [this]() {
        showQrCodeBox(tr("Kalmora Mobile"), tr("Scan to download Kalmora Mobile!"), tr("Kalmora Mobile"),
                      QPixmap(QStringLiteral(":/style/QRCode/mobile.png")));
    });
    links->addLargeAction(mobile);
    QAction* website =
        CreateAction(tr("Official Website"), QStringLiteral(":/style/toolbar_help/Official_Website.svg"));
    connect(website, &QAction::triggered, this, []() { openWebAddress(KaCoreModule::GetKaOfficialWebsiteUrl()); });
    links->addLargeAction(website);
    links->pannelLayout()->setContentsMargins(6, 8, 8, 8);
    category->addPannel(links);

    auto* about = new SARibbonPannel(category);
    about->setPannelName(QStringLiteral("RibbonHelpPannel_1"));
    // Kept in d, unlike the link actions above, so that code outside this method can reach it.
    d->aboutAction = CreateAction(tr("&About"), QStringLiteral(":/style/toolbar_help/About.svg"));
    connect(d->aboutAction, &QAction::triggered, this, &KaMapAppWindow::showAboutBox);
    about->addLargeAction(d->aboutAction);
    about->pannelLayout()->setContentsMargins(6, 8, 8, 8);
    category->addPannel(about);
}

// Blocks in exec until the user closes the box, which lives on the stack and is gone on return.
// The picture may be a null pixmap, as the WeChat button passes one when it has no code.
void KaMapAppWindow::showQrCodeBox(const QString& title, const QString& topText, const QString& bottomText,
                                   const QPixmap& picture)
{
    KaQRCodeMessageBox box(title, topText, bottomText, KaCoreModule::ImageAddRect(picture), this);
    box.setWindowIcon(QIcon(QStringLiteral(":/style/icon/WidgetTitleIcon.svg")));
    box.exec();
}

void KaMapAppWindow::showAboutBox()
{
    // Version 1.2 with release version 3 reads "Kalmora 1.2-3".
    const QString text = tr("Kalmora") + QLatin1Char(' ') + KaCoreModule::GetVersion() + QLatin1Char('-')
                         + KaCoreModule::GetReleaseVersion();
    KaMessageBox::information(this, tr("About"), text, KaMessageBox::Ok, QList<QPushButton*>(), QPixmap(), QString(),
                              false, QString(), nullptr);
}

void KaMapAppWindow::showNotice(const QString& text)
{
    // Long enough to be read; the next notice takes its place.
    constexpr int kNoticeMs = 6000;
    // While a message shows, QStatusBar hides what was added with addWidget, here the layer bar
    // and the progress bar. Permanent widgets stay visible beside it.
    statusBar()->showMessage(text, kNoticeMs);
    KaShownStateHold::hold(statusBar());
}

// Needs d->currentLayerBar to exist already. Widgets added with addWidget sit on the left,
// permanent ones on the right, each side in the order of the calls.
void KaMapAppWindow::InitStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->addWidget(d->currentLayerBar, 0);
    // Hidden only after being added, because addWidget shows a widget that was not hidden
    // explicitly before.
    d->currentLayerBar->hide();
    bar->addWidget(KaProgressManagerBar::instance(), 0);

    // Created without a parent; addPermanentWidget below makes the status bar its owner.
    auto* info = new QLabel;
    info->setObjectName(QStringLiteral("StatusBar_infoLabel"));
    const QString site = KaCoreModule::GetKaOfficialWebsiteUrl();
    // One arg call fills both %1, the link target and the visible text. The address is escaped
    // because it lands in rich text: an & must become &amp;amp; there.
    info->setText(tr("Official Website:") + QLatin1Char(' ')
                  + QStringLiteral("<a href = \"%1\">%1</a>").arg(site.toHtmlEscaped()) + QLatin1Char(' ')
                  + tr("24-Hour Customer Service: ") + QLatin1String(kServicePhone));
    info->setTextFormat(Qt::RichText);
    info->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The label opens the link itself instead of emitting linkActivated, so no slot is needed.
    info->setOpenExternalLinks(true);
    bar->addPermanentWidget(info, 0);

    auto* support = new QPushButton(QIcon(QStringLiteral(":/style/StatusBar/wexin.svg")), tr("WeChat"));
    support->setIconSize(QSize(18, 18));
    support->setObjectName(QStringLiteral("weChatButton"));
    connect(support, &QPushButton::clicked, this, [this]() {
        // Asked for at each click, so a code that arrives after start-up is still found. A null
        // pointer becomes an empty pixmap and the box opens all the same.
        const QPixmap* code = KaCoreModule::Instance()->GetKaCustomerGroupQrCode();
        showQrCodeBox(tr("Technical Support"), tr("Scan to get technical support!"), tr("Scan with WeChat"),
                      code ? QPixmap(*code) : QPixmap());
    });
    bar->addPermanentWidget(support, 0);
}
