#pragma once

#include <QElapsedTimer>

// Bounds the program's quit: started when the quit begins, and destroyed in
// main after the window has saved its state and before the application
// object, whose teardown waits for name lookups still blocked in the system
// resolver (many seconds without a working name server). What is left of the
// quit gets the rest of its budget; then the process ends with the loop's
// result, the log and the standard streams flushed. Owned by main, GUI thread.
class KaQuitDeadline
{
public:
    // From the start of the teardown to the end of the process. A quit is
    // over within 4 s of the request: the rest covers what comes before the
    // teardown (the window saving its layout) on a busy machine.
    static constexpr int kBudgetMs = 3000;

    KaQuitDeadline() = default;
    ~KaQuitDeadline();
    KaQuitDeadline(const KaQuitDeadline&) = delete;
    KaQuitDeadline& operator=(const KaQuitDeadline&) = delete;

    // The quit begins now.
    void start();
    void setResult(int result);

    // Writes out the log and the standard streams before a direct exit.
    static void flushOutput();

private:
    QElapsedTimer m_clock;
    int m_result = 0;
};
