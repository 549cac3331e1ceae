#include "KaSvgMarkerSymbolLayer.h"

#include "KaRenderContext.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

KaSvgMarkerSymbolLayer::KaSvgMarkerSymbolLayer(const QString& path, double size, double angle,
                                               KaMapping::ScaleMethod method)
    : KaMarkerSymbolLayer(size, angle, method, QColor(255, 0, 0)), m_path(path)
{
}

KaSvgMarkerSymbolLayer::KaSvgMarkerSymbolLayer(const KaSvgMarkerSymbolLayer& other) = default;

KaSvgMarkerSymbolLayer::~KaSvgMarkerSymbolLayer() = default;

KaSymbolLayer* KaSvgMarkerSymbolLayer::clone() const
{
    return new KaSvgMarkerSymbolLayer(*this);
}

void KaSvgMarkerSymbolLayer::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    m_document.clear();
    m_documentRead = false;
}

QByteArray KaSvgMarkerSymbolLayer::documentWithParameters() const
{
    if (!m_documentRead) {
        m_documentRead = true;
        QFile file(m_path);
        if (!m_path.isEmpty() && file.open(QIODevice::ReadOnly))
            m_document = file.readAll();
    }
    if (m_document.isEmpty() || !m_document.contains("param("))
        return m_document;
    QString text = QString::fromUtf8(m_document);
    const QColor fill = color();
    text.replace(QRegularExpression(QStringLiteral("param\\(fill\\)[^\"']*")), fill.name(QColor::HexRgb));
    text.replace(QRegularExpression(QStringLiteral("param\\(fill-opacity\\)[^\"']*")), QString::number(fill.alphaF()));
    text.replace(QRegularExpression(QStringLiteral("param\\(outline\\)[^\"']*")), m_strokeColor.name(QColor::HexRgb));
    text.replace(QRegularExpression(QStringLiteral("param\\(outline-opacity\\)[^\"']*")),
                 QString::number(m_strokeColor.alphaF()));
    text.replace(QRegularExpression(QStringLiteral("param\\(outline-width\\)[^\"']*")), QString::number(m_strokeWidth));
    return text.toUtf8();
}

double KaSvgMarkerSymbolLayer::aspectRatio() const
{
    QSvgRenderer renderer(documentWithParameters());
    const QSizeF size = renderer.viewBoxF().size();
    if (!renderer.isValid() || size.width() <= 0 || size.height() <= 0)
        return 1.0;
    return size.height() / size.width();
}

QSizeF KaSvgMarkerSymbolLayer::markerSize(const KaRenderContext& context) const
{
    const double width = context.convertToPainterUnits(size(), sizeUnit());
    return QSizeF(width, width * aspectRatio());
}

void KaSvgMarkerSymbolLayer::drawMarker(QPainter* painter, const QSizeF& size, KaRenderContext& context, bool selected)
{
    QSvgRenderer renderer(documentWithParameters());
    if (!renderer.isValid())
        return;
    renderer.render(painter, QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()));
    if (selected) {
        painter->setPen(QPen(context.selectionColor(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()));
    }
}
