/*
 * Fits a label's text to its width while remembering the full string in m_text. Changes of text,
 * mode or width lead to elideText(), which passes the shortened form to QLabel and reports when
 * the elided state flips. The size hints are computed from the full text, so a shortened label can
 * still ask for its room back.
 */
#include "ElidingLabel.h"

#include <QMouseEvent>

namespace kadock
{
ElidingLabel::ElidingLabel(QWidget* parent, Qt::WindowFlags f)
    : QLabel(parent, f)
{
}

// The mode is still ElideNone here, so the text is shown whole until setElideMode() is called.
ElidingLabel::ElidingLabel(const QString& text, QWidget* parent, Qt::WindowFlags f)
    : QLabel(text, parent, f)
    , m_text(text)
{
    setToolTip(text);
}

ElidingLabel::~ElidingLabel() = default;

Qt::TextElideMode ElidingLabel::elideMode() const
{
    return m_elideMode;
}

void ElidingLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    elideText(size().width());
}

bool ElidingLabel::isElided() const
{
    return m_isElided;
}

void ElidingLabel::elideText(int width)
{
    if (m_elideMode == Qt::ElideNone)
        return;
    // An indent of -1 is none, not a pixel more room.
    QString shown = fontMetrics().elidedText(m_text, m_elideMode, width - margin() * 2 - qMax(0, indent()));
    // Nothing but the ellipsis tells the user nothing: show the first character.
    if (shown == QString(QChar(0x2026)))
        shown = m_text.left(1);
    // Compared after the replacement above: "Settings" cut to "S" is elided, but a title that is
    // just "S" is not.
    const bool elided = shown != m_text;
    if (elided != m_isElided) {
        m_isElided = elided;
        emit elidedChanged(elided);
    }
    QLabel::setText(shown);
}

void ElidingLabel::setText(const QString& text)
{
    m_text = text;
    if (m_elideMode == Qt::ElideNone) {
        QLabel::setText(text);
        return;
    }
    setToolTip(text);
    elideText(size().width());
}

QString ElidingLabel::text() const
{
    return m_text;
}

QSize ElidingLabel::sizeHint() const
{
    if (pixmap(Qt::ReturnByValue).isNull() == false || m_elideMode == Qt::ElideNone)
        return QLabel::sizeHint();
    return QSize(fontMetrics().horizontalAdvance(m_text), QLabel::sizeHint().height());
}

QSize ElidingLabel::minimumSizeHint() const
{
    if (pixmap(Qt::ReturnByValue).isNull() == false || m_elideMode == Qt::ElideNone)
        return QLabel::minimumSizeHint();
    const QFontMetrics& fm = fontMetrics();
    // Room for two characters and an ellipsis, so layouts can shrink the label far below its full
    // text.
    return QSize(fm.horizontalAdvance(m_text.left(2) + QChar(0x2026)), fm.height());
}

void ElidingLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

void ElidingLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    // The new width comes from the event.
    if (m_elideMode != Qt::ElideNone)
        elideText(event->size().width());
    QLabel::resizeEvent(event);
}
}
