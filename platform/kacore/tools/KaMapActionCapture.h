#pragma once

#include "KaMapActionAdvancedDigitizing.h"
#include "KaPointXY.h"

#include <QVector>

class KaRubberBand;

// Captures the points of a new geometry on the map. In line and polygon
// modes a capture band shows the captured points and a trailing point that
// follows the pointer. Backspace and Delete drop the last point, Escape
// drops them all; deactivation drops them too.
class KACORE_EXPORT KaMapActionCapture : public KaMapActionAdvancedDigitizing
{
    Q_OBJECT
public:
    enum CaptureMode
    {
        CaptureNone = 0,
        CapturePoint = 1,
        CaptureLine = 2,
        CapturePolygon = 3
    };

    KaMapActionCapture(KaMapGraphicsView* view, CaptureMode mode);
    ~KaMapActionCapture() override;

    CaptureMode mode() const { return m_mode; }
    // Number of captured points.
    int size() const { return m_points.size(); }
    // The capture band (borrowed), made at the first captured point in line
    // and polygon modes; null otherwise.
    KaRubberBand* rubberBand() const { return m_band; }
    void addCapturedPoint(const KaPointXY& point);
    // Drops the last captured point; the argument is not used.
    void undo(bool isAutoRepeat = false);
    void startCapturing();
    // Drops every point and the band.
    void stopCapturing();
    bool isCapturing() const { return m_capturing; }
    // View map coordinates.
    QVector<KaPointXY> capturedPoints() const { return m_points; }

    void viewKeyPressEvent(QKeyEvent* event) override;
    void deactivate() override;
    void CADViewMoveEvent(KaMapMouseEvent* event) override;

private:
    CaptureMode m_mode;
    QVector<KaPointXY> m_points;
    KaRubberBand* m_band = nullptr;
    bool m_capturing = false;
};
