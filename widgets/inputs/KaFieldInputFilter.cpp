/*
 * Checks typed keys for numeric combo boxes before their line edit sees them. eventFilter() finds
 * the box and its edit field, reads the listed entries from the box's properties, works out the
 * text the key would give and lets the key through when that text can still grow into an entry or
 * the key is a digit. Returning true swallows the event, while QObject::eventFilter() returns
 * false and passes it on. No state is kept between events.
 */
#include "KaFieldInputFilter.h"

#include "KaFieldType.h"

#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace
{

bool isListed(const QStringList& fields, const QString& text)
{
    return fields.contains(text, Qt::CaseInsensitive);
}

// An empty candidate begins every entry, so it is accepted as soon as the list holds one.
bool startsAnEntry(const QStringList& fields, const QString& candidate)
{
    for (const QString& entry : fields) {
        if (entry.startsWith(candidate, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Only ASCII digits count; a key without text, such as Shift, is no digit.
bool isDigitKey(const QString& keyText)
{
    return keyText.size() == 1 && keyText.at(0) >= QLatin1Char('0') && keyText.at(0) <= QLatin1Char('9');
}

} // namespace

KaFieldInputFilter::KaFieldInputFilter(QObject* parent)
    : QObject(parent)
{
}

KaFieldInputFilter::~KaFieldInputFilter() = default;

bool KaFieldInputFilter::eventFilter(QObject* watched, QEvent* event)
{
    auto* combo = qobject_cast<QComboBox*>(watched);
    // Typed keys reach the box's line edit (its focus proxy) first.
    if (!combo) {
        auto* lineEdit = qobject_cast<QLineEdit*>(watched);
        combo = lineEdit ? qobject_cast<QComboBox*>(lineEdit->parent()) : nullptr;
    }
    // A box that is not editable has no line edit, and a missing field_type reads as 0; both leave
    // the event alone.
    QLineEdit* edit = combo ? combo->lineEdit() : nullptr;
    const int type = combo ? combo->property("field_type").toInt() : 0;
    const bool numeric = type == KaFieldInteger || type == KaFieldInteger64 || type == KaFieldReal;
    if (!edit || !numeric)
        return QObject::eventFilter(watched, event);

    const QStringList fields = combo->property("fields").toStringList();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();

    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return QObject::eventFilter(watched, event);
        default:
            break;
        }
        // Ctrl combinations such as copy are not text to check.
        if (key->modifiers() & Qt::ControlModifier)
            return QObject::eventFilter(watched, event);
        const QString keyText = key->text();
        // A minus sign fits only in front of the text, and only once.
        if (keyText == QLatin1String("-")) {
            if (cursor == 0 && !text.startsWith(QLatin1Char('-')))
                return QObject::eventFilter(watched, event);
            return true;
        }
        // A complete entry takes no more characters; the editing keys above still work on it.
        if (isListed(fields, text))
            return true;
        if (type == KaFieldReal) {
            QString candidate = text;
            candidate.insert(cursor, keyText.toUpper());
            if (startsAnEntry(fields, candidate) || isDigitKey(keyText))
                return QObject::eventFilter(watched, event);
            if (keyText == QLatin1String(".") && !text.contains(QLatin1Char('.')))
                return QObject::eventFilter(watched, event);
            return true;
        }
        // A selection is replaced by the key. With the entry NULL and the text NU, L gives NUL and
        // passes, while X gives NUX and is swallowed.
        QString candidate = text;
        if (!edit->selectedText().isEmpty() && edit->selectionStart() >= 0)
            candidate.replace(edit->selectionStart(), edit->selectedText().size(), keyText);
        else
            candidate.insert(cursor, keyText);
        if (startsAnEntry(fields, candidate) || isDigitKey(keyText))
            return QObject::eventFilter(watched, event);
        return true;
    }
    if (event->type() == QEvent::InputMethod) {
        auto* im = static_cast<QInputMethodEvent*>(event);
        QString candidate = text;
        candidate.insert(cursor, im->commitString().isEmpty() ? im->preeditString() : im->commitString());
        if (startsAnEntry(fields, candidate))
            return QObject::eventFilter(watched, event);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
