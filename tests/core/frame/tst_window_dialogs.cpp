/*
 * Drives the message boxes, the frameless dialog and its title bar, the QR code box and the scroll
 * area, partly through child widgets found by object name. The static message box functions block
 * until the box closes. A test therefore arms whenModal first; its timer fires inside the box's
 * event loop, where the action notes what it sees and clicks a button. The notes are compared
 * after the call has returned, when the box can no longer be asked.
 */
#include "KaDialog.h"
#include "KaFramelessAgent.h"
#include "KaMessageBox.h"
#include "KaQRCodeMessageBox.h"
#include "KaScrollArea.h"
#include "KaTitleBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <functional>

namespace
{
// Runs action on the next modal dialog once it is up.
void whenModal(std::function<void(KaMessageBox*)> action)
{
    // Lives on the heap because it must outlast this function, which returns before the box is
    // opened.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Timer and action are captured by value for the same reason. The actions themselves refer to
    // locals of the test, which is sound because the blocking call that follows runs them before
    // those locals go away.
    QObject::connect(timer, &QTimer::timeout, [timer, action]() {
        auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
        // Polls every 10 ms until the active modal widget is a KaMessageBox that is visible; other
        // modal widgets are passed over.
        if (!box || !box->isVisible())
            return;
        // Stopping before the action keeps it to one run, even if the action lets events through.
        timer->stop();
        // Deletion is deferred because the running lambda belongs to this timer's connection.
        timer->deleteLater();
        action(box);
    });
    timer->start();
}

QPushButton* titleBarButton(QWidget* dialog, const char* name)
{
    // findChild searches all descendants, so the button is found although it sits deeper, inside
    // the title bar.
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}

// Counts the calls that reach the virtual reject() and passes them on, so that exec() still ends.
class RejectCounter : public KaDialog
{
public:
    int rejects = 0;
    void reject() override
    {
        ++rejects;
        KaDialog::reject();
    }
};
}

class TestWindowDialogs : public QObject
{
    Q_OBJECT
private slots:
    void staticFunctionsReturnOneForAcceptRoles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("press"); // 0: the title bar's close button
        QTest::addColumn<int>("expectedDefault");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("title");
        // Button sets travel through the table as plain ints and are turned back into flags before
        // the call.
        const int yesNo = KaMessageBox::Yes | KaMessageBox::No;
        const int okCancel = KaMessageBox::Ok | KaMessageBox::Cancel;
        const int saveDiscardCancel = KaMessageBox::Save | KaMessageBox::Discard | KaMessageBox::Cancel;
        // The expected result is 1 or 0, not the code of the button: Yes, Ok and Save give 1,
        // while No, Cancel and the title bar's close button give 0. The default button is the
        // accepting one in every row, whichever button is pressed.
        QTest::newRow("question yes") << "question" << yesNo << int(KaMessageBox::Yes) << int(KaMessageBox::Yes) << 1
                                      << "提示";
        QTest::newRow("question no") << "question" << yesNo << int(KaMessageBox::No) << int(KaMessageBox::Yes) << 0
                                     << "提示";
        QTest::newRow("question closed") << "question" << yesNo << 0 << int(KaMessageBox::Yes) << 0 << "提示";
        QTest::newRow("warning ok") << "warning" << okCancel << int(KaMessageBox::Ok) << int(KaMessageBox::Ok) << 1
                                    << "警告";
        QTest::newRow("warning cancel") << "warning" << okCancel << int(KaMessageBox::Cancel) << int(KaMessageBox::Ok)
                                        << 0 << "警告";
        QTest::newRow("information save")
            << "information" << saveDiscardCancel << int(KaMessageBox::Save) << int(KaMessageBox::Save) << 1 << "提示";
        QTest::newRow("information cancel") << "information" << saveDiscardCancel << int(KaMessageBox::Cancel)
                                            << int(KaMessageBox::Save) << 0 << "提示";
        QTest::newRow("information ok") << "information" << int(KaMessageBox::Ok) << int(KaMessageBox::Ok)
                                        << int(KaMessageBox::Ok) << 1 << "提示";
    }
    void staticFunctionsReturnOneForAcceptRoles()
    {
        QFETCH(QString, kind);
        QFETCH(int, buttons);
        QFETCH(int, press);
        QFETCH(int, expectedDefault);
        QFETCH(int, expected);
        QFETCH(QString, title);

        int defaultSeen = 0;
        QString titleSeen;
        // Starts as true so that rows without a Discard button pass the final check.
        bool discardKeptOpen = true;
        // Armed before the box exists. The body runs later, during one of the blocking calls
        // below.
        whenModal([&](KaMessageBox* box) {
            for (QAbstractButton* b : box->buttons()) {
                auto* push = qobject_cast<QPushButton*>(b);
                if (push && push->isDefault())
                    defaultSeen = box->findChild<QDialogButtonBox*>()->standardButton(push);
            }
            titleSeen = box->title();
            // In the rows with Discard, it is clicked first and must leave the box open, so that
            // Save or Cancel can still decide the result.
            if (QPushButton* discard = box->button(KaMessageBox::Discard)) {
                discard->click();
                discardKeptOpen = box->isVisible();
            }
            if (press)
                box->button(KaMessageBox::StandardButton(press))->click();
            else
                titleBarButton(box, "KaTitleBarCloseButton")->click();
        });
        const auto flags = KaMessageBox::StandardButtons(buttons);
        int result = -1;
        if (kind == QLatin1String("question"))
            result = KaMessageBox::question(nullptr, QStringLiteral("Go on?"), flags);
        else if (kind == QLatin1String("warning"))
            result = KaMessageBox::warning(nullptr, QStringLiteral("Careful"), flags);
        else
            result = KaMessageBox::information(nullptr, QStringLiteral("Note"), flags);
        QCOMPARE(result, expected);
        QCOMPARE(defaultSeen, expectedDefault);
        QCOMPARE(titleSeen, title);
        QVERIFY(discardKeptOpen);
    }

    void iconsShowTheirPictures_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("hasPicture");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("information") << 1 << true;
        QTest::newRow("warning") << 2 << true;
        QTest::newRow("error") << 3 << true;
        QTest::newRow("question") << 4 << true;
        // 5 lies past the icons that have a picture. The box must still hand the value back from
        // icon() but show nothing.
        QTest::newRow("unknown") << 5 << false;
    }
    void iconsShowTheirPictures()
    {
        QFETCH(int, icon);
        QFETCH(bool, hasPicture);
        KaMessageBox box;
        box.setIcon(KaMessageBox::Icon(icon));
        QCOMPARE(int(box.icon()), icon);
        const QLabel* label = box.findChild<QLabel*>(QStringLiteral("label_Icon"));
        QCOMPARE(!label->pixmap(Qt::ReturnByValue).isNull(), hasPicture);
    }

    void checkBoxStateIsReturned_data()
    {
        QTest::addColumn<bool>("viaTitleBar");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ok") << false << 1 << "Never again"
                            << "Never again";
        // Closing by the title bar returns 0, yet the state of the check box must reach the caller
        // just as it does with Ok.
        QTest::newRow("title bar close") << true << 0 << "Never again"
                                         << "Never again";
        // An empty caption keeps the box's own words.
        QTest::newRow("empty caption") << false << 1 << QString() << "Don't show this again";
    }
    void checkBoxStateIsReturned()
    {
        QFETCH(bool, viaTitleBar);
        QFETCH(int, expected);
        QFETCH(QString, caption);
        QFETCH(QString, shown);
        QString shownText;
        bool fits = false;
        whenModal([&](KaMessageBox* box) {
            auto* check = box->findChild<QCheckBox*>(QStringLiteral("checkBox"));
            // A hidden check box yields an empty text, which no row expects, so this tests
            // visibility as well as wording.
            shownText = check->isVisible() ? check->text() : QString();
            // Nothing is squeezed: the buttons and the check box get their full height.
            const QWidget* buttons = box->findChild<QDialogButtonBox*>();
            fits = buttons->height() >= buttons->minimumSizeHint().height()
                   && check->height() >= check->minimumSizeHint().height();
            // Has to happen before the click that closes the box, since the state is handed back
            // through the pointer when the call returns.
            check->setChecked(true);
            if (viaTitleBar)
                titleBarButton(box, "KaTitleBarCloseButton")->click();
            else
                box->button(KaMessageBox::Ok)->click();
        });
        bool checked = false;
        QCOMPARE(
            KaMessageBox::informationWithCheckBox(
                nullptr,
                QStringLiteral("The map service's daily quota is used up; the map switches to the default basemap."),
                caption, &checked),
            expected);
        QVERIFY(checked);
        QCOMPARE(shownText, shown);
        QVERIFY(fits);
    }

    void fullInformationAddsExtraButtonsAndQrCode()
    {
        QList<QPushButton*> extra{new QPushButton(QStringLiteral("Later")), new QPushButton(QStringLiteral("Reset")),
                                  new QPushButton(QStringLiteral("Apply"))};
        QList<int> roles;
        QSize size;
        bool qrShown = false;
        whenModal([&](KaMessageBox* box) {
            auto* buttonBox = box->findChild<QDialogButtonBox*>();
            // The roles are read while the box is up; after the call neither the button box nor
            // the extra buttons are touched.
            for (QPushButton* b : extra)
                roles << int(buttonBox->buttonRole(b));
            size = box->size();
            qrShown = box->findChild<QLabel*>(QStringLiteral("label_QrCode"))->isVisible()
                      && box->findChild<QLabel*>(QStringLiteral("label_QrCodeInfo"))->isVisible();
            // An extra button also closes the box, and the call then returns 0.
            extra.first()->click();
        });
        QPixmap qr(80, 80);
        qr.fill(Qt::black);
        QCOMPARE(KaMessageBox::information(nullptr, QStringLiteral("Title"), QStringLiteral("Text"), KaMessageBox::Ok,
                                           extra, qr, QStringLiteral("Scan me")),
                 0);
        // The roles follow the order of the list. In Qt's numbering 6, 7 and 8 are NoRole,
        // ResetRole and ApplyRole, here for Later, Reset and Apply.
        QCOMPARE(roles, (QList<int>{6, 7, 8}));
        // Three extra buttons need more width than the QR layout's 438 px.
        QCOMPARE(size.height(), 228);
        QVERIFY(size.width() >= 438);
        QVERIFY(qrShown);

        // Without extra buttons the QR layout has exactly this size, where the box above was
        // allowed to be wider.
        KaMessageBox withQr;
        withQr.setQrCode(qr, QStringLiteral("Scan me"));
        QCOMPARE(withQr.size(), QSize(438, 228));
        QCOMPARE(withQr.qrCodeInfo(), QStringLiteral("Scan me"));
        QCOMPARE(withQr.qrCode().size(), QSize(80, 80));

        // A null pixmap must leave the plain size of 318x168 and hide the picture label.
        KaMessageBox plain;
        plain.setQrCode(QPixmap(), QString());
        QCOMPARE(plain.size(), QSize(318, 168));
        // This box is never shown, so isVisible() would be false for any child. isHidden() tells
        // whether the label itself was hidden.
        QVERIFY(plain.findChild<QLabel*>(QStringLiteral("label_QrCode"))->isHidden());
    }

    void clickedSignalComesForEveryButton()
    {
        KaMessageBox box;
        box.setStandardButtons(KaMessageBox::Save | KaMessageBox::Discard);
        // The spy must be connected before the click. The box is never run, so the signal comes
        // from the click alone, and Discard leaves the result at 0.
        QSignalSpy clicked(&box, &KaMessageBox::SigClickedButton);
        box.button(KaMessageBox::Discard)->click();
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(box.result(), 0);
    }

    // A text longer than the screen (thirty layer files that did not open)
    // scrolls inside a box that stays on the screen with its buttons; a short
    // one keeps the box's own size.
    void longTextStaysOnTheScreen_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("scrolls");
        // The number is the count of file lines; 0 selects the short one-line message instead.
        QTest::newRow("thirty files") << 30 << true;
        QTest::newRow("one short line") << 0 << false;
    }
    void longTextStaysOnTheScreen()
    {
        QFETCH(int, lines);
        QFETCH(bool, scrolls);
        QStringList files;
        // Each line has its own path, for example n = 3 gives "Layer 3" and the folder 1003.
        for (int n = 0; n < lines; ++n)
            files << QStringLiteral("Layer %1 (/home/user/program/data/user/temp/layers/%2/ka_layer.db)")
                         .arg(n)
                         .arg(n + 1000);
        QRect box;
        QRect available;
        QRect ok;
        bool scrolled = false;
        bool lastLineReached = false;
        whenModal([&](KaMessageBox* shown) {
            // Geometry is copied out in screen coordinates, because the box is closed before the
            // checks run.
            box = shown->frameGeometry();
            available = shown->screen()->availableGeometry();
            QPushButton* button = shown->button(KaMessageBox::Ok);
            // Moves the button into screen coordinates: a button at (200, 130) in a box whose top
            // left is (500, 300) gives (700, 430). The rectangle can then be tested against the
            // box's frame.
            ok = QRect(button->mapTo(shown, QPoint(0, 0)) + shown->geometry().topLeft(), button->size());
            auto* area = shown->findChild<QScrollArea*>();
            QScrollBar* bar = area->verticalScrollBar();
            // Both conditions count: a bar that is visible but has a range of 0 has nothing to
            // scroll.
            scrolled = bar->isVisible() && bar->maximum() > 0;
            // With the short text the maximum is 0, so this changes nothing and the last line must
            // be in view already.
            bar->setValue(bar->maximum());
            const QLabel* label = shown->findChild<QLabel*>(QStringLiteral("label_Info"));
            // The text's last line lies inside the visible part once scrolled down.
            const QPoint bottom = label->mapTo(area->viewport(), QPoint(0, label->height() - 1));
            lastLineReached = bottom.y() < area->viewport()->height();
            button->click();
        });
        KaMessageBox::warning(nullptr, lines > 0 ? QStringLiteral("These layers could not be opened:\n")
                                                       + files.join(QLatin1Char('\n'))
                                                 : QStringLiteral("Layer not opened."));
        QVERIFY2(
            available.contains(box),
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        QVERIFY(box.contains(ok));
        QCOMPARE(scrolled, scrolls);
        QVERIFY(lastLineReached);
        // The exact size is checked for the short text alone; the long one has to fit the screen,
        // whatever size that takes.
        if (!scrolls)
            QCOMPARE(box.size(), QSize(318, 168));
    }

    // The title bar's close button shows its cross, on a dialog with or
    // without a parent window; hovered it turns red.
    void closeButtonShowsItsGlyph()
    {
        QWidget owner;
        // The first pass has no parent window and the second has one, which itself is never shown.
        for (QWidget* parent : {static_cast<QWidget*>(nullptr), &owner}) {
            KaDialog dialog(parent);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QPushButton* close = titleBarButton(&dialog, "KaTitleBarCloseButton");
            const QImage shot = close->grab().toImage();
            // The cross: dark strokes through the middle, the plain face around them.
            int dark = 0;
            // A 12x12 square around the centre: for a button 40 pixels wide it covers columns 14
            // to 25. bottom() and right() are the last row and column inside a QRect, so the loops
            // below use <=.
            const QRect middle(shot.width() / 2 - 6, shot.height() / 2 - 6, 12, 12);
            for (int y = middle.top(); y <= middle.bottom(); ++y)
                for (int x = middle.left(); x <= middle.right(); ++x)
                    dark += shot.pixelColor(x, y).lightness() < 140;
            // At least 10 of the 144 pixels must be darker than lightness 140. The low bound
            // leaves room for thin strokes with smoothed edges.
            QVERIFY2(dark >= 10, qPrintable(QString::number(dark)));
        }
    }

    void dialogForwardsTitleAndIcon()
    {
        KaDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("KaDialogClass"));
        dialog.setWindowTitle(QStringLiteral("Layer properties"));
        // The title set on the window must show up in the title bar's own label, since a frameless
        // window has no system caption to show it.
        QCOMPARE(dialog.titleBar()->titleLabel()->text(), QStringLiteral("Layer properties"));
        QPixmap red(16, 16);
        red.fill(Qt::red);
        dialog.setWindowIcon(QIcon(red));
        const QImage shown = dialog.titleBar()->iconLabel()->pixmap(Qt::ReturnByValue).toImage();
        // The middle of the picture is sampled, away from its edges.
        QCOMPARE(shown.pixelColor(8, 8), QColor(Qt::red));
        // A new dialog offers the close button and neither minimise nor maximise, so a test that
        // needs one of those has to enable it first.
        QVERIFY(!dialog.titleBar()->minEnable());
        QVERIFY(!dialog.titleBar()->maxEnable());
        QVERIFY(dialog.titleBar()->closeEnable());
    }

    void dialogIsFramelessAndDraggedByItsTitle()
    {
        KaDialog dialog;
        QPixmap icon(16, 16);
        icon.fill(Qt::red);
        dialog.setWindowIcon(QIcon(icon));
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(flags.testFlag(Qt::Window));
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        KaTitleBar* title = dialog.titleBar();
        KaFramelessAgent* agent = dialog.framelessAgent();
        // hitTest takes points in the dialog's coordinates, so the centre of each child is mapped
        // up to the dialog.
        const QPoint onLabel = title->titleLabel()->mapTo(&dialog, title->titleLabel()->rect().center());
        const QPoint onIcon = title->iconLabel()->mapTo(&dialog, title->iconLabel()->rect().center());
        QPushButton* close = titleBarButton(&dialog, "KaTitleBarCloseButton");
        const QPoint onClose = close->mapTo(&dialog, close->rect().center());
        // Title and icon count as caption, by which the window is dragged. The close button must
        // count as client area instead, or a press on it would be taken as a drag.
        QCOMPARE(agent->hitTest(onLabel), KaFramelessAgent::HitCaption);
        QCOMPARE(agent->hitTest(onIcon), KaFramelessAgent::HitCaption);
        QCOMPARE(agent->hitTest(onClose), KaFramelessAgent::HitClient);
        // A point on the left edge, below the title bar, is a resize handle as long as the dialog
        // may be resized.
        QCOMPARE(agent->hitTest(QPoint(0, 200)), KaFramelessAgent::HitLeft);

        dialog.setContentsMargins(4, 5, 6, 7);
        QCOMPARE(dialog.contentsMargins(), QMargins(4, 5, 6, 7));
        dialog.setResizeable(false);
        // The same point turns into plain client area once resizing is off, and the maximise hint
        // goes with it.
        QCOMPARE(agent->hitTest(QPoint(0, 200)), KaFramelessAgent::HitClient);
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }

    void titleBarCloseRejectsThroughOverride()
    {
        RejectCounter dialog;
        // The zero timer is queued now but fires once exec() has started its event loop, so the
        // click meets a running dialog.
        QTimer::singleShot(0, &dialog, [&dialog]() { titleBarButton(&dialog, "KaTitleBarCloseButton")->click(); });
        QCOMPARE(dialog.exec(), 0);
        // The close button has to go through the virtual reject(), and just once, so that
        // subclasses can hook in there.
        QCOMPARE(dialog.rejects, 1);
    }

    void maximiseButtonFollowsState()
    {
        KaDialog dialog;
        // The maximise button is off by default.
        dialog.titleBar()->setMaxEnable(true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QPushButton* max = dialog.titleBar()->maxPushButton();
        max->click();
        // The window system may apply the new state later, so the state and the button's "full"
        // property are both polled.
        QTRY_VERIFY(dialog.isMaximized());
        QTRY_COMPARE(max->property("full").toBool(), true);
        max->click();
        QTRY_VERIFY(!dialog.isMaximized());
        QTRY_COMPARE(max->property("full").toBool(), false);
    }

    void centralWidgetIsReplaced()
    {
        KaDialog dialog;
        // A QPointer turns null when its widget is destroyed, which shows that the replaced widget
        // is really gone.
        QPointer<QWidget> first = dialog.centralWidget();
        auto* second = new QWidget;
        dialog.setCentralWidget(second);
        QCOMPARE(dialog.centralWidget(), second);
        // The dialog becomes the parent of the new widget and so deletes it with itself; the test
        // must not.
        QCOMPARE(second->parentWidget(), &dialog);
        // Polling runs the event loop, so a deferred deletion passes too.
        QTRY_VERIFY(first.isNull());
        // Null is allowed and leaves the dialog without a central widget.
        dialog.setCentralWidget(nullptr);
        QCOMPARE(dialog.centralWidget(), nullptr);
    }

    void qrCodeBoxShowsItsTexts()
    {
        QPixmap picture(100, 100);
        picture.fill(Qt::blue);
        KaQRCodeMessageBox box(QStringLiteral("Help"), QStringLiteral("Top"), QStringLiteral("Bottom"), picture);
        QCOMPARE(box.windowTitle(), QStringLiteral("Help"));
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("label_Top"))->text(), QStringLiteral("Top"));
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("label_Bottom"))->text(), QStringLiteral("Bottom"));
        // The picture must keep its own 100x100 pixels rather than be scaled to the box.
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("label_Center"))->pixmap(Qt::ReturnByValue).size(),
                 QSize(100, 100));
        QCOMPARE(box.size(), QSize(360, 240));
    }

    // The mode works like two bits: 1 stands for the vertical bar, 2 for the horizontal one, and 3
    // = 1 + 2 for both.
    void scrollBarsFollowTheMouse_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<bool>("horizontal");
        QTest::newRow("none") << 0 << false << false;
        QTest::newRow("vertical") << 1 << true << false;
        QTest::newRow("horizontal") << 2 << false << true;
        QTest::newRow("both") << 3 << true << true;
    }
    void scrollBarsFollowTheMouse()
    {
        QFETCH(int, mode);
        QFETCH(bool, vertical);
        QFETCH(bool, horizontal);
        KaScrollArea area(mode);
        // Both bars start switched off, so that a change on entering can be told from the starting
        // state.
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QEvent enter(QEvent::Enter);
        // The event is sent straight to the widget and handled before sendEvent returns, so no
        // real pointer is needed and the event can live on the stack.
        QApplication::sendEvent(&area, &enter);
        QCOMPARE(area.verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded, vertical);
        QCOMPARE(area.horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded, horizontal);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&area, &leave);
        // Leaving must end with both bars off in every mode, including the bars that the mode
        // never switched on.
        QCOMPARE(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
};

QTEST_MAIN(TestWindowDialogs)
#include "tst_window_dialogs.moc"
