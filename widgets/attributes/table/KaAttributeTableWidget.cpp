/*
 * An editable table view over one vector layer's attributes, and the window that puts it above a
 * label with the counts. The selection is a list of feature ids held by the delegate; the cells,
 * the row header and the menu commands read it from there. A change goes to the delegate first,
 * then to the model's filter while only selected rows are shown, and to listeners by
 * sigSelectRowsChanged. An edit runs from createEditor through setEditorData and setModelData to
 * destroyEditor, with its state kept as properties on the editor. The model starts loading when
 * the table is first shown, not when it is built.
 */
#include "KaAttributeTableWidget.h"

#include "KaApplication.h"
#include "KaAttributeTableModel.h"
#include "KaCoreModule.h"
#include "KaExportPropertyDialog.h"
#include "KaExportTask.h"
#include "KaFailureNotice.h"
#include "KaFeatureID.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapViewManager.h"
#include "KaMessageBox.h"
#include "KaSQLExpressionCompiler.h"
#include "KaVectorLayer.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QValidator>

#include <cmath>
#include <limits>

namespace
{
// The id rowFeatureId gives for a row that has none. Deleting a row and zooming to one compare
// with it before they turn to the layer.
const qint64 kNullFid = std::numeric_limits<qint64>::min();
const QColor kSelectedRow(QStringLiteral("#F1F6FF"));
const QColor kHeaderMarked(QStringLiteral("#D7E0F3"));
const QColor kCurrentStrip(QStringLiteral("#5382e0"));

// What an editor's text reads as. A number the field cannot hold is told
// apart from text that is no number: the user is told which it is.
enum class Reading
{
    Number,
    NoNumber,
    OutOfRange,
    // A real closer to 0 than any double but 0 itself.
    TooSmall,
};

// A whole number, in decimal digits with an optional sign.
Reading readInteger(const QString& text, qlonglong bottom, qlonglong top, qlonglong* number)
{
    // The shape is checked apart from the conversion because toLongLong fails alike on letters and
    // on too many digits. "12a" stops here as NoNumber; "99999999999999999999" passes here and
    // fails below as OutOfRange.
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!digits.match(trimmed).hasMatch())
        return Reading::NoNumber;
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    // Digits beyond 64 bits do not read at all.
    if (!ok || value < bottom || value > top)
        return Reading::OutOfRange;
    // Callers that want only the verdict, such as the validator and refusalOf, pass null.
    if (number)
        *number = value;
    return Reading::Number;
}

// Keeps other characters out while the user types, but lets a number outside the bounds stand as
// Intermediate. Acceptable therefore means that value() can be stored; both bounds are themselves
// allowed.
class KaInt64Validator : public QValidator
{
public:
    KaInt64Validator(qlonglong bottom, qlonglong top, QObject* parent)
        : QValidator(parent)
        , m_bottom(bottom)
        , m_top(top)
    {
    }
    State validate(QString& input, int&) const override
    {
        const QString text = input.trimmed();
        // Nothing or a lone sign may still become a number. It is not Acceptable, so setModelData
        // leaves the stored value alone if the editor closes like this.
        if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+"))
            return Intermediate;
        // With the bounds of a 32-bit field, "42" is Acceptable, "3000000000" is Intermediate, and
        // "4x" is Invalid, which makes the line edit drop the keystroke.
        switch (readInteger(text, m_bottom, m_top, nullptr)) {
        case Reading::Number:
            return Acceptable;
        case Reading::NoNumber:
            return Invalid;
        default:
            // Taken as typed, refused when the editor closes: a digit
            // dropped here would store another number than the one typed.
            return Intermediate;
        }
    }

    qlonglong m_bottom;
    qlonglong m_top;
};

// A number as a double reads it: written complete in the form the table
// shows (C) or in the user's own.
bool isCompleteReal(const QString& text, const QLocale& locale)
{
    // Takes "1", "1.", ".5" and "1e-400", but not "." or "1e-", which still lack digits. Only the
    // form counts here, not whether a double can hold the number.
    static const QRegularExpression c(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (c.match(text).hasMatch())
        return true;
    // Escaped because a bare "." in the pattern would match any character. The pattern is built on
    // each call, as the decimal point depends on the locale passed in.
    const QString point = QRegularExpression::escape(QString(locale.decimalPoint()));
    const QRegularExpression own(QStringLiteral("^[+-]?([0-9]+(%1)?[0-9]*|(%1)[0-9]+)([eE][+-]?[0-9]+)?$").arg(point));
    return own.match(text).hasMatch();
}

// A finite double in the form the table shows (C) or in the user's own.
Reading readReal(const QString& text, const QLocale& locale, double* number)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    // The C form is tried first, so "1.500" reads as 1.5 even where the locale groups thousands
    // with a point. "1,5" fails here and is left to the locale.
    double value = trimmed.toDouble(&ok);
    if (!ok)
        value = locale.toDouble(trimmed, &ok);
    // The conversion also succeeds for "inf" and "nan"; the finite check turns these away, and as
    // they have no digits they end as NoNumber below.
    if (ok && std::isfinite(value)) {
        *number = value;
        return Reading::Number;
    }
    // Both readers give up on a number beyond the doubles (as infinity) or
    // closer to 0 than the smallest one (as 0).
    if (!isCompleteReal(trimmed, locale))
        return Reading::NoNumber;
    // At this point value is what the locale's reader left behind: "1e400" gives infinity and so
    // OutOfRange, "1e-400" gives 0 and so TooSmall.
    return std::isinf(value) ? Reading::OutOfRange : Reading::TooSmall;
}

// Differs from the integer validator on empty text, which is Acceptable here. hasAcceptableInput()
// therefore does not prove that there is a number, and setModelData checks a KaRealEdit for a null
// value as well.
class KaRealValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        double number = 0;
        // Empty is no value: Return leaves the editor, the stored value stays.
        if (input.trimmed().isEmpty() || readReal(input, locale(), &number) == Reading::Number)
            return Acceptable;
        // On the way to a number ("-", "1e-"), or one no double holds
        // ("1e400"), which is refused when the editor closes: only what
        // numbers are written with.
        for (const QChar c : input.trimmed())
            if (!c.isDigit() && !QStringLiteral("+-.eE").contains(c) && c != locale().decimalPoint())
                return Invalid;
        return Intermediate;
    }
};

// Six decimals, as the cell shows them, where they hold the value exactly;
// otherwise the shortest text that reads back as the same double.
QString exactRealText(double number)
{
    // 0.5 gives "0.5", which reads back equal and is used. For 1.5e-14 six decimals leave only
    // "0", which is another number, so the editor opens on "1.5e-14" instead.
    const QString text = KaAttributeTableModel::sixDecimalsText(number);
    return text.toDouble() == number ? text : QString::number(number, 'g', QLocale::FloatingPointShortest);
}

// A locale's date form with its two-digit years made four: "12/31/99" cannot
// be told from 2099. Quoted literals stay as they are.
QString withFullYears(const QString& format)
{
    // Copies the format run by run: "M/d/yy" becomes "M/d/yyyy", while "yyyy" is a run of four and
    // stays. The two extra characters reserved are what one lengthened year needs.
    QString result;
    result.reserve(format.size() + 2);
    bool quoted = false;
    for (int i = 0; i < format.size();) {
        const QChar c = format.at(i);
        // A doubled quote, which stands for a literal quote mark, flips the flag twice and so
        // leaves the state as it was.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            result += c;
            ++i;
            continue;
        }
        // The whole run of equal letters is measured before deciding; looking at two letters at a
        // time would turn "yyyy" into eight.
        int run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        result += !quoted && c == QLatin1Char('y') && run == 2 ? QStringLiteral("yyyy") : format.mid(i, run);
        i += run;
    }
    return result;
}

// A date editor in the short form of the table's locale, as the cells show it.
void showFullYears(QDateTimeEdit* editor)
{
    // An editor that shows only a time has no year to lengthen and keeps its format.
    const QDateTimeEdit::Sections sections = editor->displayedSections();
    if (!(sections & QDateTimeEdit::DateSections_Mask))
        return;
    const QLocale locale = editor->locale();
    // An editor with time sections gets the combined form; the date form alone would take the time
    // out of the user's reach.
    editor->setDisplayFormat(withFullYears((sections & QDateTimeEdit::TimeSections_Mask)
                                               ? locale.dateTimeFormat(QLocale::ShortFormat)
                                               : locale.dateFormat(QLocale::ShortFormat)));
}
}

// ---------------------------------------------------------------------------
// 64-bit integer editor

KaInt64Edit::KaInt64Edit(QWidget* parent)
    : QLineEdit(parent)
{
    setValidator(new KaInt64Validator(m_bottom, m_top, this));
}

// The validator holds its own copy of the bounds, so a new range needs a new validator. The editor
// keeps the bounds too, because refusalOf quotes them to the user.
void KaInt64Edit::setRange(qlonglong bottom, qlonglong top)
{
    m_bottom = bottom;
    m_top = top;
    // Fetched before setValidator replaces it and deleted only after, so the line edit does not
    // point to a deleted validator in between. Left alone, it would live on as a child until the
    // editor goes.
    const QValidator* old = validator();
    setValidator(new KaInt64Validator(m_bottom, m_top, this));
    delete old;
}

// Text that does not read as a number, such as "" or "-", gives 0 here. Check hasAcceptableInput()
// first, as setModelData does, or an emptied editor would store 0.
qlonglong KaInt64Edit::value() const
{
    return text().trimmed().toLongLong();
}

void KaInt64Edit::setValue(qlonglong value)
{
    setText(QString::number(value));
}

// ---------------------------------------------------------------------------
// Real editor

KaRealEdit::KaRealEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setValidator(new KaRealValidator(this));
}

// An invalid variant stands for "no number", whether the text is empty, unfinished or beyond a
// double; setModelData then keeps the stored value.
QVariant KaRealEdit::value() const
{
    double number = 0;
    return readReal(text(), locale(), &number) == Reading::Number ? QVariant(number) : QVariant();
}

void KaRealEdit::setValue(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Null is tested as well as ok, because a null variant of a number type converts to 0 without
    // failing and the empty cell would open as 0.
    setText(value.isNull() || !ok ? QString() : exactRealText(number));
}

// ---------------------------------------------------------------------------
// Delegate

KaAttributeTableDelegate::KaAttributeTableDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

KaAttributeTableDelegate::~KaAttributeTableDelegate() = default;

void KaAttributeTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    // While only selected features are shown, each row is marked without asking the model for its
    // id.
    bool marked = m_showSelectedOnly;
    if (!marked && !m_selectedSet.isEmpty()) {
        // Selection goes by feature id, so the row's id is read from column 0 whichever cell is
        // painted. A row whose id the model does not give stays unmarked.
        const QVariant fid = index.model()->data(index.model()->index(index.row(), 0), Qt::DisplayRole);
        marked = fid.isValid() && m_selectedSet.contains(fid.toLongLong());
    }
    if (marked) {
        painter->save();
        // Filled before the base class paints, so that the cell's text and focus frame come out on
        // top.
        painter->fillRect(option.rect, kSelectedRow);
        painter->restore();
    }
    QStyledItemDelegate::paint(painter, option, index);
}

// The list keeps the order for callers, the set makes the test done for each painted cell cheap.
// Both must change together, here and in toggleSelected. The ids should be distinct:
// toggleSelected takes just one occurrence out of the list.
void KaAttributeTableDelegate::setSelectedIds(const QList<qint64>& ids)
{
    m_selectedIds = ids;
    m_selectedSet = QSet<qint64>(ids.cbegin(), ids.cend());
}

void KaAttributeTableDelegate::toggleSelected(qint64 fid)
{
    // remove() tells whether the id was in the set, so a single lookup decides between taking it
    // out and adding it at the end.
    if (m_selectedSet.remove(fid))
        m_selectedIds.removeOne(fid);
    else {
        m_selectedSet.insert(fid);
        m_selectedIds.append(fid);
    }
}

namespace
{
// Names of dynamic properties that carry the state of one edit on the editor itself. The
// delegate's methods are const and serve whichever editor they are given, and the state goes away
// with the editor.
const char* const kEditorTouched = "kaEditorTouched";
const char* const kEditorLoaded = "kaEditorLoaded";
const char* const kEditorField = "kaEditorField";
// The section of a date editor a digit was last typed into.
const char* const kEditorDigitSection = "kaEditorDigitSection";

// Reads the property that the editor's class declares as its USER property, the one item views
// edit through. An editor without one gives an invalid value, and setModelData leaves such an
// editor to the base class.
QVariant editorValue(const QWidget* editor)
{
    const QByteArray name = editor->metaObject()->userProperty().name();
    return name.isEmpty() ? QVariant() : editor->property(name.constData());
}

// The date and time as far as an editor showing these sections shows them:
// what it does not show is 0, so a value taken from it holds nothing unseen.
QDateTime shownPart(const QDateTime& dateTime, QDateTimeEdit::Sections shown)
{
    // For an editor that shows hours and minutes, 10:15:42.300 becomes 10:15:00.000. The date and
    // the time spec are passed on unchanged.
    const QTime time = dateTime.time();
    return QDateTime(dateTime.date(),
                     QTime(shown & QDateTimeEdit::HourSection ? time.hour() : 0,
                           shown & QDateTimeEdit::MinuteSection ? time.minute() : 0,
                           shown & QDateTimeEdit::SecondSection ? time.second() : 0,
                           shown & QDateTimeEdit::MSecSection ? time.msec() : 0),
                     dateTime.timeSpec());
}
}

QWidget* KaAttributeTableDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const
{
    QWidget* editor = nullptr;
    // The field's type comes from the column header, not from the cell's value, so a cell that is
    // still empty gets the right editor too.
    const int type = index.model()->headerData(index.column(), Qt::Horizontal, Qt::UserRole).toInt();
    switch (type) {
    case KaFieldInteger: {
        auto* integer = new KaInt64Edit(parent);
        // The field holds 32 bits while the editor reads 64, so without this range 2147483648
        // would be accepted here.
        integer->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        editor = integer;
        break;
    }
    case KaFieldInteger64:
        editor = new KaInt64Edit(parent);
        break;
    case KaFieldReal:
        // Not a spin box: it rounds what it is given to its decimals, so a
        // retyped 1.5e-14 would be written back as 0.
        editor = new KaRealEdit(parent);
        break;
    case KaFieldDateTime: {
        auto* date = new QDateTimeEdit(QDateTime::currentDateTime(), parent);
        date->setCalendarPopup(true);
        // Must come before the value is cut down below: shownPart asks which sections are
        // displayed, and this call sets the format that decides it.
        showFullYears(date);
        // A cell without a value opens on now, without the seconds the
        // editor does not show: a time typed over it would keep them.
        date->setDateTime(shownPart(date->dateTime(), date->displayedSections()));
        editor = date;
        break;
    }
    default:
        // The base class chooses the editor by the type of the cell's value. It may be a date
        // editor, a plain line edit or a spin box, and setEditorData has to cope with each.
        editor = QStyledItemDelegate::createEditor(parent, option, index);
        // A date field's own editor shows years as the cells do.
        if (auto* date = qobject_cast<QDateTimeEdit*>(editor))
            showFullYears(date);
        break;
    }
    // Kept on the editor so that destroyEditor can name the field in its notice without asking the
    // model again.
    if (editor)
        editor->setProperty(kEditorField, index.model()->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole));
    return editor;
}

void KaAttributeTableDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    QStyledItemDelegate::setEditorData(editor, index);
    editor->setProperty(kEditorTouched, false);
    // Read back from the editor, not taken from the model: if the editor alters a value on
    // loading, that must not look like the user's edit in setModelData.
    editor->setProperty(kEditorLoaded, editorValue(editor));
    // Typing, also into a spin box's or date editor's own text; steps and the
    // calendar show as a value other than the one loaded.
    QList<QLineEdit*> lines = editor->findChildren<QLineEdit*>();
    // findChildren returns descendants only, so an editor that is itself a line edit has to be
    // added. The inner line edits of spin boxes and date editors are found by the search.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        lines.append(line);
    for (QLineEdit* line : qAsConst(lines))
        connect(line, &QLineEdit::textEdited, editor, [editor]() { editor->setProperty(kEditorTouched, true); });
}

void KaAttributeTableDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // Nothing typed and the same value as loaded means there is no edit, and writing it back would
    // still change the layer. An invalid property means setEditorData has not run; the value is
    // then written.
    const QVariant touched = editor->property(kEditorTouched);
    if (touched.isValid() && !touched.toBool()
        && KaAttributeTableModel::isSameValue(editorValue(editor), editor->property(kEditorLoaded)))
        return;
    // Text that reads as no value (left empty, cut short) keeps the stored one.
    auto* line = qobject_cast<QLineEdit*>(editor);
    // This also stops a number beyond the field's range. Nothing is said here, since destroyEditor
    // gives the reason when the editor closes.
    if (line && line->validator() && !line->hasAcceptableInput())
        return;
    // An empty real passes the check above because its validator calls it Acceptable; without this
    // line a null would be written over the stored number.
    if (qobject_cast<KaRealEdit*>(editor) && editorValue(editor).isNull())
        return;
    if (editor->metaObject()->userProperty().name() == QByteArray()) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    if (model->setData(index, editorValue(editor), Qt::EditRole))
        return;
    // The layer refused the value (a file that cannot hold it or cannot be written):
    // the cell shows the stored value again and the user is told which layer and
    // why: in the one box of the step's own notice, which this rewords.
    auto* table = qobject_cast<KaAttributeTableWidget*>(parent());
    // The layer pointer becomes null when the layer closes, and a delegate may have another parent
    // than the table; the notice then carries an empty layer name.
    KaVectorLayer* layer = table ? table->layer() : nullptr;
    KaFailureNotice::post(tr("The value"), layer ? layer->name() : QString(),
                          KaLayerDataProvider::refusalReason(layer));
}

// Unreadable input is reported here, at the close, because eventFilter closes the editor on Return
// without setModelData running, and setModelData itself returns silently.
void KaAttributeTableDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // A number typed, not one the editor opened on: a stored value beyond
    // the field's range left unchanged is no refusal.
    const QString reason = editor->property(kEditorTouched).toBool()
                               ? refusalOf(editor, editor->property(kEditorField).toString())
                               : QString();
    if (!reason.isEmpty()) {
        auto* table = qobject_cast<KaAttributeTableWidget*>(parent());
        KaVectorLayer* layer = table ? table->layer() : nullptr;
        KaFailureNotice::post(tr("The value"), layer ? layer->name() : QString(), reason);
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

QString KaAttributeTableDelegate::refusalOf(const QWidget* editor, const QString& field)
{
    const auto* line = qobject_cast<const QLineEdit*>(editor);
    // An empty string means there is nothing to tell. That covers editors that are not line edits,
    // text the validator accepts, and text the user has cleared, which counts as leaving the value
    // alone.
    if (!line || !line->validator() || line->hasAcceptableInput() || line->text().trimmed().isEmpty())
        return QString();
    const QString typed = line->text().trimmed();
    // Stays Number for a line edit that is neither of the two number editors, so an unknown
    // validator yields no reason.
    Reading reading = Reading::Number;
    QString bottom;
    QString top;
    if (const auto* integer = qobject_cast<const KaInt64Edit*>(editor)) {
        reading = readInteger(typed, integer->bottom(), integer->top(), nullptr);
        bottom = QString::number(integer->bottom());
        top = QString::number(integer->top());
    } else if (qobject_cast<const KaRealEdit*>(editor)) {
        double number = 0;
        reading = readReal(typed, line->locale(), &number);
        // Both ends are the largest finite double, shown as -1.7976931348623157e+308 and
        // 1.7976931348623157e+308.
        const double largest = std::numeric_limits<double>::max();
        bottom = QString::number(-largest, 'g', QLocale::FloatingPointShortest);
        top = QString::number(largest, 'g', QLocale::FloatingPointShortest);
    }
    switch (reading) {
    case Reading::Number:
        return QString();
    case Reading::NoNumber:
        return tr("\"%1\" is not a number, and field \"%2\" holds numbers only").arg(typed, field);
    case Reading::OutOfRange:
        // All texts go in by one arg() call, which replaces the places at once. With chained calls
        // a field name containing "%3" would have that part replaced by the lower bound.
        return tr("%1 is beyond the range of field \"%2\", %3 to %4").arg(typed, field, bottom, top);
    case Reading::TooSmall:
        // The smallest positive double is the denormal 5e-324, far below the smallest normal one,
        // so "1e-310" is still accepted.
        return tr("%1 is too close to 0 for field \"%2\", whose smallest number is %3")
            .arg(typed, field,
                 QString::number(std::numeric_limits<double>::denorm_min(), 'g', QLocale::FloatingPointShortest));
    }
    return QString();
}

bool KaAttributeTableDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        if (auto* date = qobject_cast<QDateTimeEdit*>(object)) {
            // A section filled by its last digit moves the editor on to the
            // next one by itself; the separator typed after it, as a date is
            // written, would move it on once more and "12/25/2024" would read
            // as December 17th of 2520. That separator is taken as typed
            // already.
            const QString text = keyEvent->text();
            // Read and cleared on each key press, so only a separator that comes directly after a
            // digit can be swallowed.
            const QVariant typedIn = date->property(kEditorDigitSection);
            date->setProperty(kEditorDigitSection, QVariant());
            if (text.size() == 1 && text.at(0).isDigit()) {
                // The filter sees the key before the editor does, so this is the section the digit
                // goes into. Typing "12" in a month section notes the month; if the editor then
                // moves on to the day, the "/" finds another section current and is dropped. After
                // "1" the month is still current, and the "/" passes through.
                date->setProperty(kEditorDigitSection, int(date->currentSection()));
            } else if (text.size() == 1 && text.at(0).isPrint() && !text.at(0).isLetterOrNumber() && typedIn.isValid()
                       && typedIn.toInt() != int(date->currentSection())) {
                return true;
            }
        }
        auto* line = qobject_cast<QLineEdit*>(object);
        // The base filter keeps an editor with unacceptable text open on Return. Here it closes
        // without commitData, so the stored value stays and destroyEditor tells the user why.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && line && line->validator()
            && !line->hasAcceptableInput()) {
            emit closeEditor(line, QAbstractItemDelegate::NoHint);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void KaAttributeTableDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                    const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

// 64-bit numbers and reals bypass the locale, because the base class would group their digits and
// show the id 1234567 as "1,234,567".
QString KaAttributeTableDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    if (value.type() == QVariant::LongLong || value.type() == QVariant::ULongLong || value.type() == QVariant::Double)
        return value.toString();
    // Uses the same lengthened format as showFullYears, so that a date reads the same in the cell
    // and in its editor.
    if (value.type() == QVariant::Date)
        return locale.toString(value.toDate(), withFullYears(locale.dateFormat(QLocale::ShortFormat)));
    if (value.type() == QVariant::DateTime)
        return locale.toString(value.toDateTime(), withFullYears(locale.dateTimeFormat(QLocale::ShortFormat)));
    return QStyledItemDelegate::displayText(value, locale);
}

// ---------------------------------------------------------------------------
// Vertical header

KaAttributeTableVHeaderView::KaAttributeTableVHeaderView(QWidget* parent)
    : QHeaderView(Qt::Vertical, parent)
{
}

KaAttributeTableVHeaderView::~KaAttributeTableVHeaderView() = default;

// The base class draws the plain section, and a selected or current row is painted over it. The
// marks need a QTableView as parent with a KaAttributeTableDelegate; under another parent or
// delegate the header stays plain.
void KaAttributeTableVHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QHeaderView::paintSection(painter, rect, logicalIndex);
    auto* table = qobject_cast<QTableView*>(parentWidget());
    auto* delegate = table ? qobject_cast<KaAttributeTableDelegate*>(table->itemDelegate()) : nullptr;
    if (!delegate || !model())
        return;
    const QVariant fid = model()->data(model()->index(logicalIndex, 0), Qt::DisplayRole);
    const bool selected = fid.isValid() && delegate->isSelected(fid.toLongLong());
    const bool current = table->currentIndex().isValid() && table->currentIndex().row() == logicalIndex;
    if (!selected && !current)
        return;
    painter->save();
    painter->setClipping(false);
    // This covers the number the base class has drawn, which is why the text is drawn again below.
    // The last pixel column and row are left free, so the section's border stays visible.
    painter->fillRect(rect.adjusted(0, 0, -1, -1), kHeaderMarked);
    if (current) {
        QFont font = painter->font();
        font.setWeight(75);
        painter->setFont(font);
        // In a section 40 pixels wide this covers just x = 38, a line one pixel wide inside the
        // right border.
        painter->fillRect(rect.adjusted(rect.width() - 2, 0, -1, -1), kCurrentStrip);
    }
    painter->drawText(rect.adjusted(0, 0, -11, -1), Qt::AlignCenter,
                      model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString());
    painter->restore();
}

// ---------------------------------------------------------------------------
// Table

class KaAttributeTableWidgetPrivate
{
public:
    int tableStyle = 0;
    // Null until InitAttributeTableWidget is given a layer, so methods that use it have to check.
    KaAttributeTableModel* model = nullptr;
    // The layer may close while its window is still open.
    QPointer<KaVectorLayer> layer;
    // Holds the selection as well as drawing it; there is no second copy in the table.
    KaAttributeTableDelegate* delegate = nullptr;
    QMenu* menu = nullptr;
    QAction* showSelectedOnly = nullptr;
    QAction* deleteRow = nullptr;
    // Belongs to the table and is not put into the menu at first: slotContextMenuRequested adds or
    // removes it each time the menu opens.
    QAction* deleteSelection = nullptr;
    // Where a Shift range begins: the row last clicked in the header without Shift. It is a row
    // number, so after a sort it may denote another feature.
    int anchorRow = 0;
};

// Leaves the table without a model: it counts 0 rows and columns until InitAttributeTableWidget is
// called.
KaAttributeTableWidget::KaAttributeTableWidget(QWidget* parent)
    : QTableView(parent)
    , d(new KaAttributeTableWidgetPrivate)
{
    build();
}

KaAttributeTableWidget::KaAttributeTableWidget(KaVectorLayer* layer, QWidget* parent)
    : QTableView(parent)
    , d(new KaAttributeTableWidgetPrivate)
{
    build();
    InitAttributeTableWidget(layer);
}

KaAttributeTableWidget::~KaAttributeTableWidget() = default;

void KaAttributeTableWidget::build()
{
    // KaAttributeWidget connects to sigSelectRowsChanged through the event queue, which has to
    // copy the id list and needs its type registered for that.
    qRegisterMetaType<QList<qint64>>("QList<qint64>");
    auto* header = new KaAttributeTableVHeaderView(this);
    // A header view created by hand is not clickable by default, and without this sectionClicked
    // would not be sent and rows could not be selected.
    header->setSectionsClickable(true);
    header->setHighlightSections(true);
    setVerticalHeader(header);
    setMouseTracking(true);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // The view's own selection is confined to one cell. Selected rows are feature ids in the
    // delegate, so they outlast sorting, filtering and model resets, which clear the view's
    // selection.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked);
    header->setMinimumWidth(40);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultSectionSize(28);
    update();
    horizontalHeader()->setSortIndicatorShown(true);
    // Matches the order the model opens with, by id ascending, until showSortOrder takes the arrow
    // from the model.
    horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    d->delegate = new KaAttributeTableDelegate(this);
    setItemDelegate(d->delegate);
    setContextMenuPolicy(Qt::CustomContextMenu);
    header->setContextMenuPolicy(Qt::CustomContextMenu);

    d->menu = new QMenu(this);
    connect(d->menu->addAction(tr("导出")), &QAction::triggered, this, &KaAttributeTableWidget::slotExport);
    d->menu->addSeparator();
    d->showSelectedOnly = d->menu->addAction(tr("仅显示选中项"));
    d->showSelectedOnly->setCheckable(true);
    connect(d->showSelectedOnly, &QAction::triggered, this, &KaAttributeTableWidget::toggleShowSelectedOnly);
    d->menu->addSeparator();
    connect(d->menu->addAction(tr("闪烁")), &QAction::triggered, this, &KaAttributeTableWidget::slotFlash);
    d->menu->addSeparator();
    connect(d->menu->addAction(tr("全选")), &QAction::triggered, this, &KaAttributeTableWidget::selectAllRows);
    connect(d->menu->addAction(tr("反选")), &QAction::triggered, this, &KaAttributeTableWidget::invertSelection);
    connect(d->menu->addAction(tr("清除")), &QAction::triggered, this, &KaAttributeTableWidget::clearSelection);
    d->menu->addSeparator();
    d->deleteRow = d->menu->addAction(tr("删除行"));
    connect(d->deleteRow, &QAction::triggered, this, &KaAttributeTableWidget::deleteCurrentRow);
    d->deleteSelection = new QAction(tr("删除选择"), this);
    connect(d->deleteSelection, &QAction::triggered, this, &KaAttributeTableWidget::deleteSelectedRows);

    connect(header, &QHeaderView::sectionClicked, this, &KaAttributeTableWidget::selectByHeader);
    // The view's built-in sorting is not switched on, so a click sorts once, through sortByHeader,
    // which can first tell the model where to cache.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &KaAttributeTableWidget::sortByHeader);
    connect(this, &QWidget::customContextMenuRequested, this, &KaAttributeTableWidget::slotContextMenuRequested);
    connect(header, &QWidget::customContextMenuRequested, this, &KaAttributeTableWidget::slotContextMenuRequested);
    // Only a growing number of rows can need a wider header.
    connect(header, &QHeaderView::sectionCountChanged, this, [this](int oldCount, int newCount) {
        if (oldCount < newCount)
            adjustVerticalHeaderWidth();
    });
    // Scrolling down brings longer row numbers into sight, so the width is checked on each move.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &KaAttributeTableWidget::adjustVerticalHeaderWidth);
    connect(header, &QHeaderView::sectionDoubleClicked, this, [this](int row) {
        const qint64 fid = rowFeatureId(row);
        if (d->layer && fid != kNullFid)
            KaMapViewManager::instance()->zoomToFeature(d->layer, fid);
    });
}

// A null layer is ignored and leaves the table without a model. The rows are not loaded here;
// showEvent starts that.
void KaAttributeTableWidget::InitAttributeTableWidget(KaVectorLayer* layer)
{
    if (!layer)
        return;
    d->layer = layer;
    d->model = new KaAttributeTableModel(layer, this);
    setModel(d->model);
    // The arrow follows the rows: a reset may take the sorted field away.
    connect(d->model, &QAbstractItemModel::modelReset, this, &KaAttributeTableWidget::showSortOrder);
    connect(d->model, &QAbstractItemModel::layoutChanged, this, &KaAttributeTableWidget::showSortOrder);
    showSortOrder();
    // From the start: rows that change before the table is first shown are
    // told too.
    connect(d->model, &KaAttributeTableModel::sigRowsChanged, this, &KaAttributeTableWidget::sigRowsChanged);
}

KaVectorLayer* KaAttributeTableWidget::layer() const
{
    return d->layer;
}

KaAttributeTableModel* KaAttributeTableWidget::attributeModel() const
{
    return d->model;
}

int KaAttributeTableWidget::columnCount() const
{
    return d->model ? d->model->columnCount() : 0;
}

int KaAttributeTableWidget::rowCount() const
{
    return d->model ? d->model->rowCount() : 0;
}

int KaAttributeTableWidget::currentRow() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

int KaAttributeTableWidget::currentColumn() const
{
    return currentIndex().isValid() ? currentIndex().column() : -1;
}

// A row outside the table, such as the -1 that currentRow gives when no cell is current, makes an
// invalid index and so returns kNullFid.
qint64 KaAttributeTableWidget::rowFeatureId(int row) const
{
    if (!model())
        return kNullFid;
    const QModelIndex index = model()->index(row, 0);
    const QVariant fid = index.isValid() ? model()->data(index, Qt::DisplayRole) : QVariant();
    return fid.isValid() ? fid.toLongLong() : kNullFid;
}

qint64 KaAttributeTableWidget::currentFeatureId() const
{
    return rowFeatureId(currentRow());
}

QList<qint64> KaAttributeTableWidget::selectFeatureIDs() const
{
    return d->delegate->selectedIds();
}

int KaAttributeTableWidget::selectRowsCount() const
{
    return d->delegate->selectedIds().size();
}

// With all set, among is ignored. Without it, an empty list returns nothing at once, as an empty
// request must not turn into one for the whole layer. Ids no longer in the layer are left out of
// the result.
QList<qint64> KaAttributeTableWidget::layerFeatureIds(const QList<qint64>& among, bool all) const
{
    QList<qint64> ids;
    if (!d->layer || (!all && among.isEmpty()))
        return ids;
    auto* native = dynamic_cast<KaLayerDataProvider*>(d->layer->dataProvider());
    KaLayerSpatialiteDB* store = native ? native->GetSpatialiteDb() : nullptr;
    // The file does not know about edits still pending in the layer, so it is asked only when
    // there are none; otherwise deleted features would be listed and new ones missed.
    if (store && !d->layer->isModified()) {
        // Without pending edits the file's ids are the layer's, listed by one query
        // (a few ids are looked up alone).
        if (all)
            return store->featureIds(KaRectangle());
        return store->liveFeatureIds(among);
    }
    // The slower way, for layers with pending edits or from another provider: the layer itself
    // goes through its features.
    KaFeatureRequest request;
    if (!all)
        request.setFilterFIDs(QSet<qint64>(among.cbegin(), among.cend()));
    // Only the ids are used, so the attributes need not be read.
    request.setNoAttributes();
    KaFeatureIterator it = d->layer->features(request);
    KaFeature feature;
    while (it.next(feature))
        ids.append(feature.FID());
    return ids;
}

// Replaces the selection with the features that match. An empty expression does nothing; it does
// not clear the selection.
void KaAttributeTableWidget::setSelectExpression(const QString& expression)
{
    if (expression.isEmpty())
        return;
    QList<qint64> ids;
    auto* native = d->layer ? dynamic_cast<KaLayerDataProvider*>(d->layer->dataProvider()) : nullptr;
    // Set apart from the ids because a query may rightly match nothing; testing for an empty list
    // would run the whole search again below.
    bool listed = false;
    if (native && !d->layer->isModified()) {
        // A condition SQL says exactly gives the ids straight from the layer file,
        // without reading the features.
        KaSQLExpressionCompiler compiler(native->featureDefn());
        // Anything short of Complete means the SQL does not say the same as the expression and
        // could return other features, so the layer then evaluates the expression itself.
        if (compiler.compile(expression) == KaSQLExpressionCompiler::Complete && !compiler.result().isEmpty()) {
            QString error;
            ids = native->expressionFilterFeatures(compiler.result(), &error);
            if (!error.isEmpty()) {
                // Refused is not "none match": the selection stays as it was.
                KaMessageBox::warning(
                    KaApplication::mainWindowWidget(),
                    tr("The features of \"%1\" could not be selected: %2.").arg(d->layer->name(), error));
                return;
            }
            listed = true;
        }
    }
    if (d->layer && !listed) {
        KaFeatureRequest request;
        request.setFilterExpression(expression);
        KaFeatureIterator it = d->layer->features(request);
        KaFeature feature;
        while (it.next(feature))
            ids.append(feature.FID());
    }
    // The delegate comes first: the model reset, the repaint and the listeners below may all read
    // the selection from it.
    d->delegate->setSelectedIds(ids);
    if (d->showSelectedOnly->isChecked() && d->model)
        d->model->setFilterFeatureIDs(ids);
    repaintSelection();
    emit sigSelectRowsChanged(ids);
}

QString KaAttributeTableWidget::selectExpression() const
{
    return QString();
}

void KaAttributeTableWidget::setTableStyle(int style)
{
    d->tableStyle = style;
    // Style 0 gives rows of 28 pixels, style 1 gives 56 and style 2 gives 84.
    verticalHeader()->setDefaultSectionSize(28 * (style + 1));
    update();
}

int KaAttributeTableWidget::tableStyle() const
{
    return d->tableStyle;
}

void KaAttributeTableWidget::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    // The delay lets the window appear before the loading begins. With the table as context the
    // call is dropped if the table is destroyed meanwhile, and a table shown again after loading
    // does not load twice.
    QTimer::singleShot(50, this, [this]() {
        if (!d->model || d->model->isLoaded())
            return;
        // Connected before startLoading, so that a signal sent during that call is not missed.
        connect(d->model, &KaAttributeTableModel::sigFrozenBegin, this, &KaAttributeTableWidget::freeze);
        connect(d->model, &KaAttributeTableModel::sigFrozenEnd, this, &KaAttributeTableWidget::thaw);
        d->model->setCacheStartRow(0);
        d->model->startLoading();
    });
}

void KaAttributeTableWidget::freeze()
{
    if (parentWidget())
        parentWidget()->setCursor(Qt::WaitCursor);
    setEnabled(false);
}

void KaAttributeTableWidget::thaw()
{
    // An end signal without a freeze before it, or a second one, finds the table enabled and
    // changes nothing.
    if (isEnabled())
        return;
    setEnabled(true);
    QTimer::singleShot(50, this, [this]() {
        if (parentWidget())
            parentWidget()->unsetCursor();
    });
}

void KaAttributeTableWidget::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    emit sigCurrentChanged(current);
    QTableView::currentChanged(current, previous);
}

// A plain click selects one row, Ctrl toggles it, and Shift replaces the selection with the range
// from the anchor. The anchor stays put on Shift: after a click on row 3, Shift on row 7 gives 3
// to 7, and Shift on row 1 then gives 1 to 3. While only selected rows are shown clicks do
// nothing, since they would change which rows are there.
void KaAttributeTableWidget::selectByHeader(int row)
{
    if (d->showSelectedOnly->isChecked())
        return;
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    if (modifiers & Qt::ControlModifier) {
        d->anchorRow = row;
        d->delegate->toggleSelected(rowFeatureId(row));
    } else if (modifiers & Qt::ShiftModifier) {
        // The ids of the rows in between from the row order, without their records.
        d->delegate->setSelectedIds(d->model
                                        ? d->model->featureIds(std::min(d->anchorRow, row), std::max(d->anchorRow, row))
                                        : QList<qint64>());
    } else {
        d->anchorRow = row;
        d->delegate->setSelectedIds({rowFeatureId(row)});
    }
    emit sigSelectRowsChanged(d->delegate->selectedIds());
    // Deleting a row and flashing it work on the current cell, so the clicked row has to become
    // current too.
    if (model())
        setCurrentIndex(model()->index(row, 0));
    repaintSelection();
}

// The rows and their numbers are drawn from the selection: a change must
// repaint both, or they show the old one until something else repaints them.
void KaAttributeTableWidget::repaintSelection()
{
    viewport()->update();
    verticalHeader()->viewport()->update();
}

void KaAttributeTableWidget::sortByHeader(int column)
{
    if (!d->model)
        return;
    // Has to precede the sort: it tells the model which rows to cache first. The view scrolls by
    // whole rows, so the scroll bar's value is the first visible row.
    d->model->setCacheStartRow(verticalScrollBar()->value());
    d->model->sort(column, horizontalHeader()->sortIndicatorOrder());
    // The header turned its arrow before the model sorted, and a table without rows
    // sorts nothing.
    showSortOrder();
}

// Takes column and direction from the model and only moves the arrow; since the view's own sorting
// is off, this does not sort again. Without a sort column the arrow is hidden.
void KaAttributeTableWidget::showSortOrder()
{
    if (!d->model)
        return;
    const int column = d->model->sortColumn();
    QHeaderView* header = horizontalHeader();
    header->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        header->setSortIndicator(column, d->model->sortOrder());
}

// Serves both the cells and the row header, told apart by sender(). It must therefore be reached
// through a signal; called directly it would find no sender it knows and return.
void KaAttributeTableWidget::slotContextMenuRequested(QPoint pos)
{
    if (!d->menu)
        return;
    d->showSelectedOnly->setEnabled(!d->delegate->selectedIds().isEmpty());
    QPoint global;
    int row = -1;
    if (sender() == verticalHeader()) {
        row = verticalHeader()->logicalIndexAt(pos);
        if (row < 0)
            return;
        // A right click on the header does not move the current cell by itself, and the menu's row
        // commands would act on the row that was current before.
        if (model())
            setCurrentIndex(model()->index(row, 0));
        global = verticalHeader()->mapToGlobal(pos);
    } else if (sender() == this) {
        const QModelIndex index = indexAt(pos);
        if (!index.isValid())
            return;
        row = index.row();
        // For a scroll area the requested position is given in the viewport's coordinates, not the
        // table's, so the viewport has to map it.
        global = viewport()->mapToGlobal(pos);
    } else
        return;
    // Deleting the selection is offered only on a row that belongs to it. Taking the action out
    // before adding it keeps it single and last in the menu.
    if (d->showSelectedOnly->isChecked() || d->delegate->isSelected(rowFeatureId(row))) {
        d->menu->removeAction(d->deleteSelection);
        d->menu->addAction(d->deleteSelection);
    } else
        d->menu->removeAction(d->deleteSelection);
    d->menu->exec(global);
}

// Reached through triggered, which setChecked does not send; code that changes the check mark
// itself has to do this work or emit triggered.
void KaAttributeTableWidget::toggleShowSelectedOnly(bool checked)
{
    d->delegate->m_showSelectedOnly = checked;
    // The selection may still hold ids that have left the layer, so it is checked against the
    // layer before it becomes the filter. An empty list lifts the filter.
    if (d->model)
        d->model->setFilterFeatureIDs(checked ? layerFeatureIds(d->delegate->selectedIds(), false) : QList<qint64>());
    viewport()->update();
}

void KaAttributeTableWidget::selectAllRows()
{
    // Takes the ids of the whole layer, not just of the rows shown, and without loading rows into
    // the model.
    d->delegate->setSelectedIds(layerFeatureIds({}, true));
    emit sigSelectRowsChanged(d->delegate->selectedIds());
    if (d->showSelectedOnly->isChecked() && d->model)
        d->model->setFilterFeatureIDs(d->delegate->selectedIds());
    repaintSelection();
}

// Works on the whole layer even while a filter is on: with features 1 to 5 and 2 and 4 selected,
// the result is 1, 3 and 5. The order is that of layerFeatureIds.
void KaAttributeTableWidget::invertSelection()
{
    QList<qint64> inverted;
    for (qint64 fid : layerFeatureIds({}, true))
        if (!d->delegate->isSelected(fid))
            inverted.append(fid);
    d->delegate->setSelectedIds(inverted);
    if (d->showSelectedOnly->isChecked()) {
        // Everything was selected before. An empty filter would show all features, not none, so
        // the selected-only mode is ended instead.
        if (inverted.isEmpty()) {
            d->showSelectedOnly->setChecked(false);
            // setChecked has changed only the check mark; this runs toggleShowSelectedOnly(false),
            // which resets the delegate's flag and the filter.
            emit d->showSelectedOnly->triggered(false);
        } else if (d->model)
            d->model->setFilterFeatureIDs(inverted);
    }
    repaintSelection();
    emit sigSelectRowsChanged(inverted);
}

// Also leaves the selected-only mode. The delegate's flag, the check mark and the filter are each
// reset here, because setChecked does not reach toggleShowSelectedOnly.
void KaAttributeTableWidget::clearSelection()
{
    d->delegate->setSelectedIds({});
    d->delegate->m_showSelectedOnly = false;
    emit sigSelectRowsChanged({});
    d->showSelectedOnly->setChecked(false);
    if (d->model)
        d->model->setFilterFeatureIDs({});
    repaintSelection();
}

// Returns true when the command must stop, after telling the user. False also comes back when
// there is no layer, so callers test the layer themselves first.
bool KaAttributeTableWidget::refuseTemporaryLayer() const
{
    if (!d->layer || d->layer->isSupportsEditing())
        return false;
    KaMessageBox::information(KaApplication::mainWindowWidget(),
                              tr("This function is not supported for temporary layers"), KaMessageBox::Ok);
    return true;
}

void KaAttributeTableWidget::deleteCurrentRow()
{
    if (!d->layer || refuseTemporaryLayer() || !currentIndex().isValid())
        return;
    // Read before the deletion, since the same row may hold another feature afterwards.
    const qint64 fid = currentFeatureId();
    if (fid == kNullFid)
        return;
    d->layer->beginEditMacro(QStringLiteral("Delete Feature"));
    d->layer->deleteFeature(fid, nullptr);
    d->layer->endEditMacro();
    d->layer->triggerRepaint(false);
    // The deleted id must leave the selection too, or the label would go on counting it and a
    // later deletion would ask for it again.
    if (d->delegate->isSelected(fid)) {
        d->delegate->toggleSelected(fid);
        emit sigSelectRowsChanged(d->delegate->selectedIds());
    }
}

void KaAttributeTableWidget::deleteSelectedRows()
{
    if (!d->layer || refuseTemporaryLayer())
        return;
    // An own copy, from which the set for the layer is built; the delegate's selection is emptied
    // further down.
    const QList<qint64> selection = d->delegate->selectedIds();
    if (!selection.isEmpty()) {
        d->layer->beginEditMacro(QStringLiteral("Delete Features"));
        d->layer->deleteFeatures(QSet<qint64>(selection.cbegin(), selection.cend()), nullptr);
        d->layer->endEditMacro();
        d->layer->triggerRepaint(false);
    }
    d->delegate->setSelectedIds({});
    if (d->model)
        d->model->setFilterFeatureIDs({});
    emit sigSelectRowsChanged({});
}

void KaAttributeTableWidget::slotExport()
{
    if (!d->layer || refuseTemporaryLayer())
        return;
    const QString baseName = KaCoreModule::sanitizeFileName(d->layer->name().trimmed());
    KaExportPropertyDialog dialog(KaApplication::mainWindowWidget());
    dialog.setHasExportSelected(!d->delegate->selectedIds().isEmpty());
    dialog.setSupportExportExtent(true);
    dialog.setSaveFIleName(baseName + QStringLiteral(".shp"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString path = dialog.exportPath();
    if (path.isEmpty())
        return;
    // Made only once the dialog is accepted and a path is given, so a cancelled export leaves no
    // task behind.
    KaExportTask* task = KaExportPropertyDialog::createExportTask(this);
    task->setTaskName(tr("Export"));
    task->setLayerName(d->layer->name());
    task->setExportName(path);
    task->setWriteWKT(dialog.exportCsvWkt());
    task->setExportEpsg(dialog.epsg());
    task->setExportEncoding(dialog.encoding());
    task->setSourceProvider(d->layer->dataProvider());
    if (dialog.exportExtent() == KaExportPropertyDialog::SelectedFeatures)
        task->serExportFeatures(QSet<qint64>(d->delegate->selectedIds().cbegin(), d->delegate->selectedIds().cend()));
    // From here the task runs on a pool thread, so all its settings have to be made before this
    // line.
    QThreadPool::globalInstance()->start(task, 0);
}

void KaAttributeTableWidget::slotFlash()
{
    if (d->layer && currentIndex().isValid())
        KaMapViewManager::instance()->flashFeature(d->layer, currentFeatureId());
}

void KaAttributeTableWidget::slotFlashSelectedOne()
{
    // Does nothing unless exactly one feature is selected; slotFlash, by contrast, goes by the
    // current cell.
    if (d->layer && d->delegate->selectedIds().size() == 1)
        KaMapViewManager::instance()->flashFeature(d->layer, d->delegate->selectedIds().first());
}

// Fits the header to the longest row number in sight. The width grows but does not shrink while
// there are rows, so scrolling back up leaves the columns where they are.
void KaAttributeTableWidget::adjustVerticalHeaderWidth()
{
    if (!model())
        return;
    const QModelIndex bottom = indexAt(viewport()->rect().bottomLeft());
    // Numbers are taken to start at 1: with row 1233 at the bottom edge, room is made for "1234".
    // If the rows end above the edge, no index is found there and the row count is the largest
    // number.
    const int n = bottom.isValid() ? bottom.row() + 1 : model()->rowCount();
    QHeaderView* header = verticalHeader();
    if (n == 0) {
        header->setFixedWidth(30);
        return;
    }
    const int width = header->fontMetrics().horizontalAdvance(QString::number(n)) + 34;
    if (header->width() < width) {
        header->setFixedWidth(width);
        // The view reserves the header's space as a margin, which has to be laid out again for the
        // new width.
        updateGeometries();
    }
}

// ---------------------------------------------------------------------------
// Attribute window

class KaAttributeWidgetPrivate
{
public:
    QGridLayout* gridLayout = nullptr;
    KaAttributeTableWidget* tableView = nullptr;
    QLabel* label = nullptr;
};

// Without a layer the window still opens, with an empty table, counts of 0 and the general title
// set below.
KaAttributeWidget::KaAttributeWidget(KaVectorLayer* layer, QWidget* parent)
    : QWidget(parent)
    , d(new KaAttributeWidgetPrivate)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KaAttributeWidgetClass"));
    resize(600, 400);
    d->gridLayout = new QGridLayout(this);
    d->gridLayout->setObjectName(QStringLiteral("gridLayout"));
    d->gridLayout->setSpacing(6);
    d->gridLayout->setContentsMargins(11, 11, 11, 11);
    d->gridLayout->setContentsMargins(0, 0, 0, 0);
    d->tableView = new KaAttributeTableWidget(this);
    d->tableView->setObjectName(QStringLiteral("tableView"));
    d->gridLayout->addWidget(d->tableView, 0, 0);
    d->label = new QLabel(this);
    d->label->setObjectName(QStringLiteral("label"));
    d->gridLayout->addWidget(d->label, 1, 0);
    setWindowTitle(QCoreApplication::translate("KaAttributeWidgetClass", "KaAttributeWidget"));
    QMetaObject::connectSlotsByName(this);
    setWindowIcon(QIcon(QStringLiteral(":/Resource/attribute_widget_icon.svg")));
    d->tableView->InitAttributeTableWidget(layer);
    slotUpdateLabel();
    if (layer)
        setWindowTitle(layer->name());
    // Queued, because the table sends the signal in the middle of its work: clearSelection, for
    // one, emits it before lifting the filter. The label is then written after that method has
    // finished.
    connect(d->tableView, &KaAttributeTableWidget::sigSelectRowsChanged, this, &KaAttributeWidget::slotUpdateLabel,
            Qt::QueuedConnection);
    connect(d->tableView, &KaAttributeTableWidget::sigRowsChanged, this, &KaAttributeWidget::slotUpdateLabel,
            Qt::QueuedConnection);
    if (layer)
        connect(layer, &KaLayer::nameChanged, this, &KaAttributeWidget::slotUpdateTitle);
}

KaAttributeWidget::~KaAttributeWidget() = default;

KaAttributeTableWidget* KaAttributeWidget::attributeTableWidget() const
{
    return d->tableView;
}

void KaAttributeWidget::slotUpdateLabel()
{
    // The total is the layer's feature count, not the number of rows shown, so a filter does not
    // change it. Once the layer has closed it reads 0.
    KaVectorLayer* layer = d->tableView->layer();
    d->label->setText(tr("已选择 %1 项，共 %2 项")
                          .arg(d->tableView->selectRowsCount(), 0, 10, QLatin1Char(' '))
                          .arg(layer ? layer->featureCount() : 0, 0, 10, QLatin1Char(' ')));
}

void KaAttributeWidget::slotUpdateTitle()
{
    // The table's layer pointer is null after the layer has closed; the window then keeps its last
    // title.
    if (KaVectorLayer* layer = d->tableView->layer())
        setWindowTitle(layer->name());
}
