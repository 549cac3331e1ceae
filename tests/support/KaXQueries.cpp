/*
 * Answers the window tests' questions about an X display with raw xcb requests and returns the
 * answers as window states, ids or lines of text. A public function opens a Connection for the one
 * call, sends its requests, takes the replies and closes it again, so nothing is remembered
 * between calls. Where many windows are asked about, the ask functions send all requests first and
 * hand back cookies, and place() and property() take the replies afterwards on the same
 * connection. Windows can vanish between request and reply, so a missing reply is treated as a
 * normal answer. No display, or an id that cannot be parsed, gives an empty or zero result.
 */
#include "KaXServer.h"

#include <QTextCodec>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <locale.h>
#include <regex.h>

// The window tests ask the X server what is on the screen many times a
// second while they wait; asked here over a connection of their own, not
// through a tool started for each question (which costs a busy machine a
// process start every time). The answers are given in the tools' own forms.

namespace KaTest
{
namespace
{
using Reply = std::unique_ptr<void, decltype(&std::free)>;

// Owns the xcb connection and remembers the root window plus two text type atoms. It cannot be
// copied, because the destructor disconnects and a copy would do so twice.
class Connection
{
public:
    explicit Connection(const QString& display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        // xcb_connect never returns null: a failed attempt gives a connection in an error state,
        // which still has to be passed to xcb_disconnect. m_root then stays XCB_WINDOW_NONE, which
        // makes ok() false.
        if (!xcb_connection_has_error(m_connection)) {
            const xcb_setup_t* setup = xcb_get_setup(m_connection);
            // The iterator stands at the first screen, and its root is the one used; a screen
            // number in the display name has no influence.
            const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
            if (screen.rem > 0)
                m_root = screen.data->root;
        }
    }
    ~Connection() { xcb_disconnect(m_connection); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Asks for the error state again on each call, so it also turns false when the server goes
    // away after a good start.
    bool ok() const { return m_root != XCB_WINDOW_NONE && !xcb_connection_has_error(m_connection); }
    xcb_atom_t utf8() const
    {
        // Fetched on first use and kept, since texts() compares the type for each string and would
        // otherwise make a round trip each time. A failed request leaves XCB_ATOM_NONE, so the
        // next call asks again.
        if (m_utf8 == XCB_ATOM_NONE)
            m_utf8 = atom("UTF8_STRING");
        return m_utf8;
    }
    xcb_atom_t compoundText() const
    {
        if (m_compound == XCB_ATOM_NONE)
            m_compound = atom("COMPOUND_TEXT");
        return m_compound;
    }
    xcb_connection_t* get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char* name) const
    {
        // The 0 is only_if_exists: the server creates a name it does not know yet, so
        // XCB_ATOM_NONE here means that the request failed, not that the name is new.
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        // xcb replies are allocated with malloc and belong to the caller. The guard frees this one
        // after the return value is read; for a null reply it does nothing.
        const Reply owned(reply, &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    QByteArray atomName(xcb_atom_t atom) const
    {
        const xcb_get_atom_name_cookie_t cookie = xcb_get_atom_name(m_connection, atom);
        xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(m_connection, cookie, nullptr);
        const Reply owned(reply, &std::free);
        // The name in the reply has no terminating NUL, so its length must be passed along.
        return reply ? QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply)) : QByteArray();
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    mutable xcb_atom_t m_utf8 = XCB_ATOM_NONE;
    mutable xcb_atom_t m_compound = XCB_ATOM_NONE;
};

// A window id as the tools take it: decimal, or hexadecimal after 0x.
bool parseId(const QString& text, xcb_window_t* id)
{
    // Base 0 lets the prefix choose the base: "0x1e" gives 30 and "30" gives 30, but a leading
    // zero means octal. On failure *id is overwritten with 0, so a caller's default does not
    // survive a bad text.
    bool ok = false;
    *id = xcb_window_t(text.trimmed().toUInt(&ok, 0));
    return ok;
}

// Lower case and without padding: 4194307 becomes 0x400003. parseId() reads this form back.
QString hexId(xcb_window_t id)
{
    return QStringLiteral("0x%1").arg(id, 0, 16);
}

// The whole value of a property (any type), null when the window has none
// or is gone.
using Property = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;
xcb_get_property_cookie_t askProperty(const Connection& c, xcb_window_t window, xcb_atom_t name)
{
    // Sends without waiting. The length counts units of four bytes, so 1 << 24 allows 64 MiB; a
    // longer value would arrive cut.
    return xcb_get_property(c.get(), 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24);
}
Property property(const Connection& c, xcb_get_property_cookie_t cookie)
{
    // A missing property still gets a successful reply, with type NONE, while a vanished window
    // gives no reply. Both become null here; a property that exists but is empty stays non-null.
    Property reply(xcb_get_property_reply(c.get(), cookie, nullptr), &std::free);
    if (reply && reply->type == XCB_ATOM_NONE)
        reply.reset();
    return reply;
}

QByteArray bytes(const xcb_get_property_reply_t* reply)
{
    // Copied by length, not up to a NUL, because list properties hold NULs between their strings.
    // The copy outlives the reply.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

// Compound text as the program's X library writes a title: Latin-1, runs
// in the two-byte sets of Chinese, Japanese and Korean (the library picks,
// letter by letter, one that holds it) and UTF-8, each named by its escape.
// A run in another set is read as Latin-1.
QString fromCompoundText(const QByteArray& text)
{
    // The codec of each set, by the escape's final byte; empty for Latin-1.
    auto wide = [](char final) -> QByteArray {
        // The final byte names the character set. These codecs expect both bytes of a letter with
        // the high bit set, which is why seven-bit pairs get 0x80 added further down.
        switch (final) {
        case 'A':
            return "GB18030";
        case '@':
        case 'B':
            return "EUC-JP";
        case 'C':
            return "EUC-KR";
        default:
            return QByteArray();
        }
    };
    // Codec for bytes below 0x80; right is the one for bytes from 0x80 up. Escapes change the two
    // independently, and empty means Latin-1.
    QByteArray left;
    QByteArray right;
    bool utf8 = false;
    QString out;
    QByteArray run;
    QByteArray runCodec;
    // Decodes the bytes gathered so far as one run. A letter of a two-byte set arrives as two
    // separate bytes, so decoding byte by byte would tear it apart.
    auto flush = [&] {
        if (run.isEmpty())
            return;
        // codecForName gives null for a codec this Qt does not have; the run then falls through to
        // Latin-1 instead of being lost.
        QTextCodec* codec = runCodec == "UTF-8" || runCodec.isEmpty() ? nullptr : QTextCodec::codecForName(runCodec);
        if (runCodec == "UTF-8")
            out += QString::fromUtf8(run);
        else if (codec)
            out += codec->toUnicode(run);
        else
            out += QString::fromLatin1(run);
        run.clear();
    };
    auto add = [&](const QByteArray& codec, char byte) {
        // The flush must come before runCodec changes, since it decodes the old run with the old
        // codec.
        if (codec != runCodec)
            flush();
        runCodec = codec;
        run += byte;
    };
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            // ESC, intermediate bytes, a final byte.
            int end = i + 1;
            // Stops at the first byte outside 0x20 to 0x2f, the final one. For ESC $ ( B the
            // escape becomes "$(B", and setting i to end makes the loop go on after the B. If the
            // text stops inside an escape, end equals its size and the loop finishes.
            while (end < text.size() && uchar(text[end]) >= 0x20 && uchar(text[end]) <= 0x2f)
                ++end;
            const QByteArray escape = text.mid(i + 1, end - i);
            if (escape == "%G")
                utf8 = true;
            else if (escape == "%@")
                utf8 = false;
            else if (escape == "(B")
                left.clear();
            else if (escape == "-A")
                right.clear();
            else if (escape.size() == 3 && escape.startsWith("$("))
                left = wide(escape[2]);
            else if (escape.size() == 2 && escape.startsWith('$'))
                left = wide(escape[1]);
            else if (escape.size() == 3 && escape.startsWith("$)"))
                right = wide(escape[2]);
            i = end;
            continue;
        }
        // With left set to EUC-JP, the bytes 0x46 0x7c become 0xc6 0xfc, one Japanese letter.
        // Blanks and control bytes are not part of a two-byte set and stay Latin-1 even then.
        // UTF-8 mode comes first because it overrides both halves.
        const uchar byte = uchar(text[i]);
        if (utf8)
            add("UTF-8", char(byte));
        else if (byte >= 0x80)
            add(right, char(byte));
        else if (!left.isEmpty() && byte > 0x20 && byte < 0x7f)
            add(left, char(byte | 0x80));
        else
            add(QByteArray(), char(byte));
    }
    // The last run has no change of codec after it to flush it.
    flush();
    return out;
}

// A text property as its strings (split at NULs), as the tools read them:
// UTF-8, Latin-1 (STRING) or compound text.
QStringList texts(const Connection& c, const xcb_get_property_reply_t* reply)
{
    QByteArray value = bytes(reply);
    // A final NUL ends the last string and starts no new one: "a\0b\0" gives two strings, not
    // three. An empty value still gives one empty string.
    if (value.endsWith('\0'))
        value.chop(1);
    QStringList out;
    for (const QByteArray& part : value.split('\0')) {
        if (reply->type == c.utf8())
            out << QString::fromUtf8(part);
        else if (reply->type == c.compoundText())
            out << fromCompoundText(part);
        else
            out << QString::fromLatin1(part);
    }
    return out;
}

// The unanswered requests for one window. place() redeems them, once, on the connection that
// askPlace() used.
struct Place
{
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
};

Place askPlace(const Connection& c, xcb_window_t window)
{
    return {xcb_get_window_attributes(c.get(), window), xcb_get_geometry(c.get(), window),
            xcb_translate_coordinates(c.get(), window, c.root(), 0, 0)};
}

// The window's state as xwininfo -id gives it: its absolute upper-left
// corner is that of its border.
XWindowState place(const Connection& c, const Place& asked)
{
    XWindowState state;
    // All three replies are collected before any is tested, so none stays queued on the connection
    // when the window vanished part way.
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c.get(), asked.attributes, nullptr);
    const Reply ownedAttributes(attributes, &std::free);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c.get(), asked.geometry, nullptr);
    const Reply ownedGeometry(geometry, &std::free);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(c.get(), asked.origin, nullptr);
    const Reply ownedOrigin(origin, &std::free);
    if (!attributes || !geometry || !origin)
        return state;
    state.exists = true;
    // Viewable means that the window and all its ancestors are mapped; a mapped window inside an
    // unmapped parent does not count.
    state.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const int border = geometry->border_width;
    // The translated origin is the corner inside the border: with a border of 2, an origin of
    // 102,52 gives 100,50. Width and height leave the border out.
    state.rect = QRect(origin->dst_x - border, origin->dst_y - border, geometry->width, geometry->height);
    return state;
}

std::vector<xcb_window_t> children(const Connection& c, xcb_window_t window)
{
    // The server lists children from the bottom of the stacking order to the top. A window that is
    // gone yields an empty list, which also ends the recursion in search().
    const xcb_query_tree_cookie_t cookie = xcb_query_tree(c.get(), window);
    xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c.get(), cookie, nullptr);
    const Reply owned(reply, &std::free);
    if (!reply)
        return {};
    const xcb_window_t* first = xcb_query_tree_children(reply);
    // Copied, because the array lies inside the reply that is freed on return.
    return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(reply));
}

// A POSIX extended expression, case ignored, as xdotool search takes it.
class Pattern
{
public:
    // Compiled and matched in the C locale, byte by byte, as xdotool (which
    // sets no locale) does: an escaped letter of a name in Chinese is its
    // first byte escaped.
    explicit Pattern(const QString& pattern)
        : m_c(::newlocale(LC_ALL_MASK, "C", locale_t(nullptr)))
    {
        // uselocale changes the calling thread alone, and the former locale is put back directly
        // after the call.
        const locale_t before = ::uselocale(m_c);
        m_ok = ::regcomp(&m_regex, pattern.toUtf8().constData(), REG_EXTENDED | REG_ICASE | REG_NOSUB) == 0;
        ::uselocale(before);
    }
    ~Pattern()
    {
        // A regex_t whose compilation failed must not be freed.
        if (m_ok)
            ::regfree(&m_regex);
        ::freelocale(m_c);
    }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    bool ok() const { return m_ok; }
    bool matches(const QString& text) const
    {
        const locale_t before = ::uselocale(m_c);
        // Needs ok() to be true, as xVisibleByName() checks. The expression may match anywhere in
        // the text unless it has anchors of its own.
        const bool matched = ::regexec(&m_regex, text.toUtf8().constData(), 0, nullptr, 0) == 0;
        ::uselocale(before);
        return matched;
    }

private:
    locale_t m_c;
    regex_t m_regex;
    bool m_ok = false;
};

// Visible windows among windows whose WM_NAME matches pattern, in xdotool's
// order: all of them first, then the children of each, in turn.
void search(const Connection& c, const std::vector<xcb_window_t>& below, const Pattern& pattern, QStringList* found)
{
    // Requests for all windows of a level go out before the first reply is read, so a level costs
    // about one wait instead of two per window.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_property_cookie_t> names;
    for (const xcb_window_t child : below) {
        attributes.push_back(xcb_get_window_attributes(c.get(), child));
        names.push_back(askProperty(c, child, XCB_ATOM_WM_NAME));
    }
    for (size_t i = 0; i < below.size(); ++i) {
        xcb_get_window_attributes_reply_t* state = xcb_get_window_attributes_reply(c.get(), attributes[i], nullptr);
        const Reply owned(state, &std::free);
        // Taken before the window can be skipped, so that its reply does not stay behind in the
        // connection.
        const Property name = property(c, names[i]);
        if (!state || state->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        // A window without a name is searched as an empty one.
        const QStringList titles =
            name && xcb_get_property_value_length(name.get()) > 0 ? texts(c, name.get()) : QStringList{QString()};
        // One matching string is enough, and a window with several matching ones is still listed
        // once.
        if (std::any_of(titles.begin(), titles.end(), [&](const QString& title) { return pattern.matches(title); }))
            *found << QString::number(below[i]);
    }
    // For siblings A and B, where A has a child A1, the order is A, B, A1. Everything below A
    // comes before the children of B.
    for (const xcb_window_t child : below)
        search(c, children(c, child), pattern, found);
}

QString typeName(const Connection& c, xcb_atom_t type)
{
    return QString::fromLatin1(c.atomName(type));
}
}

QList<XWindowState> xRootChildren(const QString& display, bool names)
{
    QList<XWindowState> found;
    const Connection c(display);
    if (!c.ok())
        return found;
    const std::vector<xcb_window_t> below = children(c, c.root());
    std::vector<Place> places;
    std::vector<xcb_get_property_cookie_t> netNames;
    std::vector<xcb_get_property_cookie_t> wmNames;
    // Looked up once before the loop, as it waits for the server; the property requests in the
    // loop do not.
    const xcb_atom_t netName = names ? c.atom("_NET_WM_NAME") : xcb_atom_t(XCB_ATOM_NONE);
    for (const xcb_window_t child : below) {
        places.push_back(askPlace(c, child));
        if (names) {
            netNames.push_back(askProperty(c, child, netName));
            wmNames.push_back(askProperty(c, child, XCB_ATOM_WM_NAME));
        }
    }
    for (size_t i = 0; i < below.size(); ++i) {
        XWindowState state = place(c, places[i]);
        state.id = hexId(below[i]);
        if (names) {
            const Property net = property(c, netNames[i]);
            const Property wm = property(c, wmNames[i]);
            // _NET_WM_NAME wins whenever it exists, even when empty; WM_NAME is the fallback. The
            // named flag tells an empty name from none.
            const xcb_get_property_reply_t* name = net ? net.get() : wm.get();
            if (name) {
                state.named = true;
                state.name = texts(c, name).value(0);
            }
        }
        // Leaves out a window that closed after the list of children was taken.
        if (state.exists)
            found << state;
    }
    return found;
}

XWindowState xWindow(const QString& display, const QString& window)
{
    XWindowState state;
    xcb_window_t id = 0;
    const Connection c(display);
    if (!c.ok() || !parseId(window, &id))
        return state;
    state = place(c, askPlace(c, id));
    // The id keeps the caller's spelling, decimal or hexadecimal, and is set even when the window
    // turned out not to exist.
    state.id = window;
    return state;
}

QStringList xVisibleByName(const QString& display, const QString& pattern)
{
    QStringList found;
    const Connection c(display);
    const Pattern expression(pattern);
    // The search starts with the root window itself and goes down from there. Ids come back in
    // decimal; parseId() accepts those as well as hexId()'s. A pattern that does not compile finds
    // nothing.
    if (c.ok() && expression.ok())
        search(c, {c.root()}, expression, &found);
    return found;
}

QString xProperty(const QString& display, const QString& window, const QString& name)
{
    const Connection c(display);
    // An empty window text means the root. A null string is returned when there is no display or
    // the id is malformed, unlike the texts for a missing atom, window or property.
    xcb_window_t id = c.root();
    if (!c.ok() || (!window.isEmpty() && !parseId(window, &id)))
        return QString();
    // Of a window that is gone xprop writes the name it was asked for, then
    // its error (not read).
    const xcb_get_window_attributes_cookie_t exists = xcb_get_window_attributes(c.get(), id);
    // Asked without making the atom: xprop names one no window has.
    const QByteArray atomName = name.toLatin1();
    const xcb_intern_atom_cookie_t asked = xcb_intern_atom(c.get(), 1, uint16_t(atomName.size()), atomName.constData());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c.get(), asked, nullptr);
    const Reply ownedAtom(atom, &std::free);
    const xcb_atom_t known = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    const Property value =
        known == XCB_ATOM_NONE ? Property(nullptr, &std::free) : property(c, askProperty(c, id, known));
    // A null value could mean either a vanished window or a missing property; this reply tells
    // them apart. An unknown atom is reported first, whatever became of the window.
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c.get(), exists, nullptr);
    const Reply owned(attributes, &std::free);
    if (known == XCB_ATOM_NONE)
        return name + QStringLiteral(":  no such atom on any window.\n");
    if (!attributes)
        return name;
    if (!value)
        return name + QStringLiteral(":  not found.\n");
    const QString type = typeName(c, value->type);
    // xcb delivers 32-bit items in four bytes each, so 12 bytes of format 32 are 3 items. qMax
    // keeps a format of 0 from dividing by zero.
    const int count = int(xcb_get_property_value_length(value.get())) / qMax(1, value->format / 8);
    QStringList items;
    if (value->type == XCB_ATOM_WINDOW && value->format == 32) {
        const auto* ids = static_cast<const quint32*>(xcb_get_property_value(value.get()));
        for (int i = 0; i < count; ++i)
            items << hexId(ids[i]);
        return QStringLiteral("%1(%2): window id # %3\n").arg(name, type, items.join(QStringLiteral(", ")));
    }
    if (value->format == 8) {
        // Every string but the last is shown with the NUL that ends it.
        const QStringList strings = texts(c, value.get());
        for (int i = 0; i < strings.size(); ++i)
            items << QLatin1Char('"') + strings[i]
                         + (i + 1 < strings.size() ? QStringLiteral("\\000\"") : QStringLiteral("\""));
        return QStringLiteral("%1(%2) = %3\n").arg(name, type, items.join(QStringLiteral(", ")));
    }
    if (value->type == XCB_ATOM_ATOM && value->format == 32) {
        const auto* atoms = static_cast<const quint32*>(xcb_get_property_value(value.get()));
        // Each atom name takes a round trip of its own.
        for (int i = 0; i < count; ++i)
            items << typeName(c, atoms[i]);
    } else if (value->format == 32) {
        // CARDINAL is shown unsigned and other types signed: 0xffffffff becomes 4294967295 or -1.
        const auto* numbers = static_cast<const quint32*>(xcb_get_property_value(value.get()));
        for (int i = 0; i < count; ++i)
            items << (value->type == XCB_ATOM_CARDINAL ? QString::number(numbers[i])
                                                       : QString::number(qint32(numbers[i])));
    } else {
        // Format 16 is what remains here; its values are shown unsigned.
        const auto* numbers = static_cast<const quint16*>(xcb_get_property_value(value.get()));
        for (int i = 0; i < count; ++i)
            items << QString::number(numbers[i]);
    }
    return QStringLiteral("%1(%2) = %3\n").arg(name, type, items.join(QStringLiteral(", ")));
}

QStringList xRootWindows(const QString& display, const QString& name)
{
    QStringList ids;
    const Connection c(display);
    if (!c.ok())
        return ids;
    const Property value = property(c, askProperty(c, c.root(), c.atom(name.toLatin1().constData())));
    // A property of another type or format is treated like a missing one, so the cast below reads
    // 32-bit window ids.
    if (!value || value->type != XCB_ATOM_WINDOW || value->format != 32)
        return ids;
    const auto* windows = static_cast<const quint32*>(xcb_get_property_value(value.get()));
    const int count = xcb_get_property_value_length(value.get()) / 4;
    for (int i = 0; i < count; ++i)
        ids << hexId(windows[i]);
    return ids;
}

// Gives the number the window's owner wrote in _NET_WM_PID, or 0 when there is none.
// xClientCaughtUp() looks it up in /proc, so there the program must run on the same machine as the
// test.
qint64 xWindowProcess(const QString& display, const QString& window)
{
    xcb_window_t id = XCB_WINDOW_NONE;
    const Connection c(display);
    if (!parseId(window, &id) || !c.ok())
        return 0;
    const Property value = property(c, askProperty(c, id, c.atom("_NET_WM_PID")));
    // Exactly one 32-bit value is required, so the read below stays inside the reply even when the
    // property is empty.
    if (!value || value->type != XCB_ATOM_CARDINAL || value->format != 32
        || xcb_get_property_value_length(value.get()) != 4)
        return 0;
    return *static_cast<const quint32*>(xcb_get_property_value(value.get()));
}
}
