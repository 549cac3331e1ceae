/*
 * Builds a small form of four text fields in a two-column grid and hands their text in and out.
 * The constructor creates the labels and fields through three helpers, and the getters and setters
 * then work directly on the widgets, which are the only place the values are kept. Nothing is
 * trimmed or validated here, so callers get exactly what was typed.
 */
#include "KaMapURLInfoEditWidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace
{
// The parent owns the label. The object name is what findChild and style sheets can address it by.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, Qt::Alignment alignment)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(alignment);
    return label;
}

// A plain text edit wraps long templates, but it also accepts line breaks.
QPlainTextEdit* makeUrlField(QWidget* parent, const char* name, const QString& placeholder)
{
    auto* field = new QPlainTextEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setFixedHeight(52);
    field->setPlaceholderText(placeholder);
    return field;
}

QLineEdit* makeLineField(QWidget* parent, const char* name, const QString& placeholder)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setFixedHeight(26);
    field->setPlaceholderText(placeholder);
    return field;
}
}

// The layout installs itself on this widget, and all fields are children of it, so none needs
// deleting by hand.
KaMapURLInfoEditWidget::KaMapURLInfoEditWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(10);
    grid->setContentsMargins(10, 10, 5, 10);

    QLabel* mapLabel = makeLabel(this, "label_MapUrl", tr("Map URL:"), Qt::AlignRight | Qt::AlignTop);
    // The label column is as wide as its widest label, so this minimum holds for all rows.
    mapLabel->setMinimumWidth(64);
    m_mapUrl = makeUrlField(this, "textEdit_MapURL", QStringLiteral("http://tiles.example.com/{z}/{x}/{y}.jpg"));
    m_labelUrl = makeUrlField(this, "textEdit_LabelURL", tr("(Optional)"));
    m_host = makeLineField(this, "lineEdit_Host", tr("(Optional)"));
    m_referer = makeLineField(this, "lineEdit_Referer", tr("(Optional)"));

    grid->addWidget(mapLabel, 0, 0);
    grid->addWidget(m_mapUrl, 0, 1);
    grid->addWidget(makeLabel(this, "label_LabelUrl", tr("Label URL:"), Qt::AlignRight | Qt::AlignTop), 1, 0);
    grid->addWidget(m_labelUrl, 1, 1);
    grid->addWidget(makeLabel(this, "label_6", tr("Host:"), Qt::AlignRight | Qt::AlignVCenter), 2, 0);
    grid->addWidget(m_host, 2, 1);
    grid->addWidget(makeLabel(this, "label_7", tr("Referer:"), Qt::AlignRight | Qt::AlignVCenter), 3, 0);
    grid->addWidget(m_referer, 3, 1);
    // The field column takes all the extra width.
    grid->setColumnStretch(1, 1);
    // The spacer in the last row absorbs spare height and keeps the fields together at the top;
    // the layout owns it.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0, 1, 2);
}

// Line breaks in the field come back as newline characters.
QString KaMapURLInfoEditWidget::mapUrl() const
{
    return m_mapUrl->toPlainText();
}

QString KaMapURLInfoEditWidget::labelUrl() const
{
    return m_labelUrl->toPlainText();
}

QString KaMapURLInfoEditWidget::host() const
{
    return m_host->text();
}

QString KaMapURLInfoEditWidget::referer() const
{
    return m_referer->text();
}

// Taken literally, so markup in a template is not interpreted. Replacing the text also clears the
// field's undo history.
void KaMapURLInfoEditWidget::setMapUrl(const QString& url)
{
    m_mapUrl->setPlainText(url);
}

void KaMapURLInfoEditWidget::setLabelUrl(const QString& url)
{
    m_labelUrl->setPlainText(url);
}

void KaMapURLInfoEditWidget::setHost(const QString& host)
{
    m_host->setText(host);
}

void KaMapURLInfoEditWidget::setReferer(const QString& referer)
{
    m_referer->setText(referer);
}
