#pragma once

#include <QObject>

class QWidget;

// Bounds the program's quit, counted from the request: the session's signal
// (SIGTERM, SIGINT) or the close of the main window. A busy machine can take
// a second or more from the request to the teardown; the bound holds all the
// same. Destroyed in main after the window has saved its state and before the
// application object, whose teardown waits for name lookups still blocked in
// the system resolver (many seconds without a working name server): what is
// left of the quit gets the rest of the budget, then the process ends with
// the loop's result, its log saying so, the log and the standard streams
// flushed. Owned by main, GUI thread.
class KaQuitDeadline : public QObject
{
public:
    // From the request to the end of the process. A quit is over within 4 s
    // of the request: the rest covers the process's own end on a busy machine.
    static constexpr int kBudgetMs = 3000;

    // The monotonic clock in milliseconds; safe in a signal handler.
    static qint64 monotonicMs();

    KaQuitDeadline() = default;
    ~KaQuitDeadline() override;

    // The quit was asked at atMs (monotonicMs()); the earliest request counts.
    void requested(qint64 atMs);
    // The close of window that ends the program counts as its request.
    void watchClose(QWidget* window);
    // The watched window was closed and let go: the quit counts from its close.
    void windowClosed();
    // The teardown begins: a quit asked in no way above counts from now.
    void start();
    // Milliseconds until withinMs after the request, at least floorMs.
    int leftOf(int withinMs, int floorMs) const;
    void setResult(int result);

    // Writes out the log and the standard streams before a direct exit.
    static void flushOutput();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qint64 m_requestedAt = -1;
    qint64 m_closedAt = -1;
    int m_result = 0;
};
