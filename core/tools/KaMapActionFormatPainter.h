#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaMapActionCapture.h"
#include "KaWkbTypes.h"

#include <memory>

class KaMapActionFormatPainterPrivate;
class KaVectorLayer;

// Copies the symbol and label of one source feature (or of a
// single-geometry layer) onto features of native layers picked by a click
// or a box, as one undoable KaFormatPainterCommand. One-shot by default:
// each finished click or box emits sigFormatPainterFinish; in forever mode
// it stays until another tool is installed. Owned by the feature tool
// controller; GUI thread only.
class KACOREMODULE_EXPORT KaMapActionFormatPainter : public KaMapActionCapture
{
    Q_OBJECT
public:
    explicit KaMapActionFormatPainter(KaMapGraphicsView* view);
    ~KaMapActionFormatPainter() override;

    void viewMouseMoveEvent(KaMapMouseEvent* event) override;
    void viewMousePressEvent(KaMapMouseEvent* event) override;
    void viewMouseReleaseEvent(KaMapMouseEvent* event) override;
    void viewMouseDoubleClickEvent(KaMapMouseEvent* event) override;
    void viewMouseWheelEvent(QWheelEvent* event) override;
    void viewKeyPressEvent(QKeyEvent* event) override;
    void viewKeyReleaseEvent(QKeyEvent* event) override;
    void activate() override;
    void deactivate() override;
    void CADViewPressEvent(KaMapMouseEvent* event) override;
    void CADViewMoveEvent(KaMapMouseEvent* event) override;
    void CADViewReleaseEvent(KaMapMouseEvent* event) override;

    // Takes the style of (layer, fid). A source that cannot be read (no
    // native layer, no geometry, no stored symbol) leaves nothing armed.
    void updateStyle(KaVectorLayer* layer, qint64 fid);
    void setForeverPainter(bool isForever);
    bool foreverPainter() const;
    // Whether a symbol and a label are held, ready to be painted.
    bool hasStyle() const;
    // The kind of the source's geometry, which painted features must share;
    // UnknownGeometry before a source and for a source of another type.
    KaWkbTypes::GeometryType geometryKind() const;

signals:
    void sigFormatPainterFinish();
    // A click on a feature painted nothing that shows: why, in the user's
    // words.
    void sigNothingPainted(const QString& reason);

private:
    // Why painting the feature (layer, fid) with the held style changes
    // nothing; empty when it changes it.
    QString whyUnchanged(KaVectorLayer* layer, qint64 fid) const;
    static QString kindRefusal();
    void paintBox();
    void finishOnce();

    std::unique_ptr<KaMapActionFormatPainterPrivate> d;
    friend class KaMapActionFormatPainterPrivate;
};
