// The window tests read the X server's windows over a connection of their
// own instead of through xwininfo, xprop and xdotool: the answers must stay
// the tools' answers. Windows of every kind the tests meet (named in either
// property or not at all, unmapped, nested, a point in size, with a border,
// transient for another, titled in Chinese) are made on an Xvfb of the test's own, with and
// without a window manager, and each answer is compared with the tool's.

#include "KaXServer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTextCodec>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace KaRun;

namespace
{
// The state the old way gave it: xwininfo -root -children, then xwininfo -id
// for each child, lowest first.
QList<KaTest::XWindowState> fromXwininfo(const XServer& x)
{
    // Filled from the front in the loop below, which turns the order of xwininfo's listing round,
    // so the topmost window ends up last.
    QList<KaTest::XWindowState> found;
    const QString tree =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}, x.display());
    // Takes the listing's child lines, which are indented and begin with an id; the root and
    // parent lines have words before theirs. The quoted part is optional, so a child without a
    // name still matches, with group 2 empty.
    const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) (\"([^\"]*)\")?"),
                                   QRegularExpression::MultilineOption);
    auto it = child.globalMatch(tree);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        KaTest::XWindowState state;
        state.id = match.captured(1);
        const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), state.id}, x.display());
        // A window may go between the listing and this call. Then there is no output, and the
        // state stays in the list as not existing, with every number read as 0.
        state.exists = !info.isEmpty();
        // The other map states xwininfo prints, IsUnMapped and IsUnviewable, do not contain this
        // word, so a plain search is enough.
        state.viewable = info.contains(QLatin1String("IsViewable"));
        // Reads the number after a label and its colon; a missing label gives 0. Case matters:
        // "Width" must not match the line "Border width".
        auto number = [&info](const char* label) {
            return QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"))
                .match(info)
                .captured(1)
                .toInt();
        };
        state.rect =
            QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
        // Group 2 includes the quotes, group 3 does not. A title printed as "" therefore counts as
        // named with an empty name, while a window without quotes is not named.
        state.named = !match.captured(2).isEmpty();
        state.name = match.captured(3);
        found.prepend(state);
    }
    return found;
}

// One line for each window, as in 0x200001 1 1 10,20 300x200 "Probe Main", so that two lists
// compare as text and a failure shows which window differs. The order of the list counts too.
QString describe(const QList<KaTest::XWindowState>& windows)
{
    QStringList lines;
    for (const KaTest::XWindowState& w : windows)
        lines << QStringLiteral("%1 %2 %3 %4,%5 %6x%7 %8")
                     .arg(w.id)
                     .arg(w.exists)
                     .arg(w.viewable)
                     .arg(w.rect.x())
                     .arg(w.rect.y())
                     .arg(w.rect.width())
                     .arg(w.rect.height())
                     .arg(w.named ? QLatin1Char('"') + w.name + QLatin1Char('"') : QStringLiteral("-"));
    return lines.join(QLatin1Char('\n'));
}

// Windows made by the test itself over its own connection.
class Windows
{
public:
    explicit Windows(const QString& display)
        : m_c(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        // A window made with parent 0 goes under this root, the one of the first screen.
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    // The server destroys a connection's windows when it closes, so this object has to live as
    // long as the windows are being compared.
    ~Windows() { xcb_disconnect(m_c); }
    bool ok() const { return !xcb_connection_has_error(m_c); }

    // The position is that of the border's outer corner, relative to the parent, and the size
    // leaves the border out. No attributes are set, override-redirect included, so a window
    // manager may take over the mapping of a top-level window. The request is only queued until
    // sync() or another call waits for a reply.
    xcb_window_t make(xcb_window_t parent, const QRect& rect, int border, bool map)
    {
        const xcb_window_t id = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, id, parent ? parent : m_root, int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), uint16_t(border),
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (map)
            xcb_map_window(m_c, id);
        return id;
    }
    // Format 8 makes the length a count of bytes. It comes from the array and not from a
    // terminator, so a value may hold a zero byte.
    void text(xcb_window_t window, const char* property, const char* type, const QByteArray& value)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom(property), atom(type), 8, uint32_t(value.size()),
                            value.constData());
    }
    // Format 32 makes the length a count of ids, not of bytes. A property holding a single window,
    // such as WM_TRANSIENT_FOR, is a list of one.
    void windowList(xcb_window_t window, const char* property, const QList<xcb_window_t>& ids)
    {
        std::vector<uint32_t> values(ids.begin(), ids.end());
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom(property), XCB_ATOM_WINDOW, 32,
                            uint32_t(values.size()), values.data());
    }
    void map(xcb_window_t window) { xcb_map_window(m_c, window); }
    void destroy(xcb_window_t window) { xcb_destroy_window(m_c, window); }
    // Everything sent has been done once the server answers.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    xcb_atom_t atom(const char* name)
    {
        // The 0 asks the server to create the atom if it does not know the name yet. This waits
        // for the answer, and the reply is ours to free.
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
};

// Lower-case hex without padding, the way the tools print ids: 2097153 becomes 0x200001.
QString hex(xcb_window_t id)
{
    return QStringLiteral("0x%1").arg(id, 0, 16);
}
}

class TestXQueries : public QObject
{
    Q_OBJECT

private slots:
    void sameAsTheTools_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("bare") << false;
        QTest::newRow("window manager") << true;
    }
    void sameAsTheTools()
    {
        QFETCH(bool, windowManager);
        XServer x;
        if (!x.start(QStringLiteral("800x600x24"), windowManager))
            QSKIP("needs Xvfb (and openbox)");
        // Declared after the server object, so that this connection closes before the server
        // object is destroyed.
        Windows w(x.display());
        QVERIFY(w.ok());
        const xcb_window_t main = w.make(0, QRect(10, 20, 300, 200), 0, true);
        w.text(main, "WM_NAME", "STRING", "Probe Main");
        w.text(main, "_NET_WM_NAME", "UTF8_STRING", "Probe Main");
        const xcb_window_t utf8Only = w.make(0, QRect(40, 50, 120, 80), 0, true);
        w.text(utf8Only, "_NET_WM_NAME", "UTF8_STRING", QStringLiteral("Probe \u5730\u56fe").toUtf8());
        // Its title differs from the first window's only in case, which shows how each search
        // treats case. This is also the window destroyed after each round.
        const xcb_window_t latin = w.make(0, QRect(60, 70, 100, 60), 3, true);
        w.text(latin, "WM_NAME", "STRING", "probe main");
        w.windowList(latin, "WM_TRANSIENT_FOR", {main});
        // Has a title the searches look for but is never mapped, so a search for visible windows
        // has to pass it over.
        const xcb_window_t hidden = w.make(0, QRect(5, 5, 50, 50), 0, false);
        w.text(hidden, "WM_NAME", "STRING", "Probe Main");
        const xcb_window_t dot = w.make(0, QRect(1, 1, 1, 1), 0, true);
        // A child of the main window and not of the root: it is missing from the list of root
        // children, but asked for by id further down.
        const xcb_window_t inner = w.make(main, QRect(7, 9, 30, 20), 2, true);
        w.text(inner, "WM_NAME", "STRING", "Probe Main");
        // Mapped itself, but its parent is not, so the server calls it unviewable. Being mapped is
        // not the same as being visible.
        const xcb_window_t innerHidden = w.make(hidden, QRect(1, 2, 10, 10), 0, true);
        w.text(innerHidden, "WM_NAME", "STRING", "Probe Main");
        const xcb_window_t twoNames = w.make(0, QRect(200, 200, 90, 90), 0, true);
        // The length is given because the text holds a zero byte: 5 letters, the zero and 10 more
        // characters make 16. Without it the array would end after "first".
        w.text(twoNames, "WM_NAME", "STRING", QByteArray("first\0Probe Main", 16));
        // A title in Chinese as the X library writes it: compound text, each
        // letter in a set that holds it (GB 2312 and JIS X 0208 here, by
        // their upper and lower halves).
        const xcb_window_t chinese = w.make(0, QRect(300, 100, 80, 80), 0, true);
        {
            QTextCodec* gb = QTextCodec::codecForName("GB18030");
            QTextCodec* jis = QTextCodec::codecForName("EUC-JP");
            QVERIFY(gb && jis);
            // The encoder gives bytes with the top bit set, the upper half. Clearing that bit
            // moves them to the lower half, 0xC5 to 0x45 for example, as the escape \x1b$(B
            // announces. The later \x1b(B brings ASCII back for the closing " 5".
            QByteArray lower = jis->fromUnicode(QStringLiteral("\u767b\u5f55"));
            for (char& byte : lower)
                byte = char(byte & 0x7f);
            w.text(chinese, "WM_NAME", "COMPOUND_TEXT",
                   "\x1b$)A" + gb->fromUnicode(QStringLiteral("\u5458")) + "\x1b$)B"
                       + jis->fromUnicode(QStringLiteral("\u7ba1\u7406")) + "\x1b$(B" + lower + "\x1b(B 5");
            // And in _NET_WM_NAME, as Qt gives it, which xwininfo shows.
            w.text(chinese, "_NET_WM_NAME", "UTF8_STRING", QStringLiteral("\u5458\u7ba1\u7406\u767b\u5f55 5").toUtf8());
        }
        Q_UNUSED(innerHidden);
        // The tools and the queries use other connections, so the server must have carried out
        // these requests before they look.
        w.sync();
        // A window manager frames and maps the windows in its own time; one
        // still starting may drop a request to map one, which is sent again.
        if (windowManager) {
            QElapsedTimer clock;
            clock.start();
            // Six is the number of mapped top-level windows; the hidden one and the two nested
            // ones do not count. Mapping a window again that is already mapped changes nothing, so
            // all six are asked for each time.
            while (x.clientStacking().size() != 6 && clock.elapsed() < 60000) {
                for (const xcb_window_t id : {main, utf8Only, latin, dot, twoNames, chinese})
                    w.map(id);
                w.sync();
                QTest::qWait(500);
            }
            QCOMPARE(x.clientStacking().size(), 6);
        }

        // Twice: once as made, once after a window went.
        for (int round = 0; round < 2; ++round) {
            // Both sides are read again until they agree, for up to 20 seconds, since a window
            // manager may still be moving or framing windows between the two reads. The checks
            // after this one are made once.
            QTRY_COMPARE_WITH_TIMEOUT(describe(KaTest::xRootChildren(x.display(), true)), describe(fromXwininfo(x)),
                                      20000);
            const QList<KaTest::XWindowState> windows = KaTest::xRootChildren(x.display());
            for (const KaTest::XWindowState& window : windows) {
                // Asking for one window by its id must give the same answer as the list did.
                const KaTest::XWindowState one = KaTest::xWindow(x.display(), window.id);
                QVERIFY(one.exists);
                QCOMPARE(one.viewable, window.viewable);
                QCOMPARE(one.rect, window.rect);
            }
            // In the second round latin is gone: xwininfo then prints nothing, and the query must
            // say that it does not exist.
            for (const xcb_window_t id : {main, latin, inner, innerHidden}) {
                const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hex(id)}, x.display());
                // The id is passed in decimal here and in hex elsewhere, so both spellings are
                // covered.
                const KaTest::XWindowState one = KaTest::xWindow(x.display(), QString::number(id));
                QCOMPARE(one.exists, !info.isEmpty());
                QCOMPARE(one.viewable, info.contains(QLatin1String("IsViewable")));
            }
            for (const QString& pattern :
                 {QStringLiteral("^Probe Main$"), QStringLiteral("probe"), QStringLiteral("^Probe \u5730"),
                  QStringLiteral("^$"), QStringLiteral("M.in$"),
                  QLatin1Char('^') + QRegularExpression::escape(QStringLiteral("\u5458\u7ba1\u7406\u767b\u5f55 5"))
                      + QLatin1Char('$')}) {
                // Compared with the pattern beside the ids, for a failure to name it.
                const QStringList tool = runTool(QStringLiteral("xdotool"),
                                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--name"), pattern},
                                                 x.display())
                                             .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                const QStringList ours = KaTest::xVisibleByName(x.display(), pattern);
                // Lists compare element by element, so the order of the ids must be the tool's as
                // well.
                QCOMPARE(QStringList(ours) << pattern, QStringList(tool) << pattern);
            }
            // Only latin was given WM_TRANSIENT_FOR, and the test sets _NET_WM_PID on none, so the
            // text for a property that is absent is compared too.
            for (const xcb_window_t id : {main, latin, twoNames, chinese}) {
                for (const QString& name :
                     {QStringLiteral("WM_NAME"), QStringLiteral("WM_TRANSIENT_FOR"), QStringLiteral("_NET_WM_PID")})
                    QCOMPARE(KaTest::xProperty(x.display(), hex(id), name),
                             runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), hex(id), name}, x.display()));
            }
            for (const QString& name :
                 {QStringLiteral("_NET_CLIENT_LIST_STACKING"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}) {
                // The ids are picked out of xprop's line in the order printed. When the property
                // is not set there are none, and the list stays empty.
                QStringList ids;
                auto it =
                    QRegularExpression(QStringLiteral("0x[0-9a-f]+"))
                        .globalMatch(runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), name}, x.display()));
                while (it.hasNext())
                    ids << it.next().captured(0);
                QCOMPARE(KaTest::xRootWindows(x.display(), name), ids);
                // Both properties come from the window manager, so they must be there with one and
                // missing without. This keeps two empty answers from passing as agreement.
                QCOMPARE(ids.isEmpty(), !windowManager);
            }
            // Sets up the second round, in which every query meets an id that no longer exists.
            w.destroy(latin);
            w.sync();
        }
        // A window that is gone.
        QVERIFY(!KaTest::xWindow(x.display(), hex(latin)).exists);
        // A missing window has a rectangle of no size at the origin, which equals a default QRect.
        QCOMPARE(KaTest::xWindow(x.display(), hex(latin)).rect, QRect(0, 0, 0, 0));
        QCOMPARE(KaTest::xProperty(x.display(), hex(latin), QStringLiteral("WM_NAME")),
                 runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), hex(latin), QStringLiteral("WM_NAME")},
                         x.display()));
    }
};

// Gives the test a core application only, so it needs no display of its own, yet qWait and the
// retrying comparison have an event loop.
QTEST_GUILESS_MAIN(TestXQueries)
#include "tst_x_queries.moc"
