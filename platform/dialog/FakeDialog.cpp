/*
 * Stands in for the dialog host in tests: controls live in a map by id, most calls write a short
 * line to log, and message boxes are answered by a hook, a queue of answers or OK. Tests play the
 * user by calling Click, Paint, Close and SysCommand, which go to the handlers given to Create.
 * Post queues work under a mutex from any thread; the pumps run it on their own thread and PumpFor
 * gives up at a time limit. Reset returns all recorded state to its start between tests.
 */
#include "platform/dialog/FakeDialog.h"

#include <chrono>

namespace plat {

// Reuses an existing entry for each id, so its rows and url remain; with a duplicate id in the
// template the last one wins.
void FakeDialogHost::Create(const DialogTemplate& tmpl, DialogHandlers handlers)
{
    m_template = tmpl;
    m_handlers = std::move(handlers);
    for (const ControlTemplate& c : tmpl.controls) {
        Control& k = m_controls[c.id];
        k.kind = c.kind;
        k.text = c.text;
        k.enabled = !c.disabled;
    }
}

// The queue is cleared under the lock because Post may run on another thread at the same time.
void FakeDialogHost::Reset()
{
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_posted.clear();
    }
    m_template = {};
    m_handlers = {};
    m_controls.clear();
    m_answers.clear();
    m_width = 708;
    m_ended = false;
    boxes.clear();
    log.clear();
    widths.clear();
    boxHook = nullptr;
    result = 0;
}

// Pumps until EndDialog or the minute's limit; on a timeout the answer is whatever result already
// holds.
int FakeDialogHost::Run()
{
    PumpUntil([] { return false; });
    return result;
}

void FakeDialogHost::EndDialog(int r)
{
    // A PumpFor already running sees m_ended after its current wait slice of at most 20 ms.
    result = r;
    m_ended = true;
    log.push_back("end " + std::to_string(r));
    m_cv.notify_all();
}

void FakeDialogHost::RunModal(const DialogTemplate& tmpl) { log.push_back("modal " + std::to_string(tmpl.id)); }

void FakeDialogHost::SetText(int id, const std::string& text)
{
    m_controls[id].text = text;
    log.push_back("text " + std::to_string(id) + " " + text);
}

void FakeDialogHost::Enable(int id, bool on)
{
    m_controls[id].enabled = on;
    log.push_back("enable " + std::to_string(id) + " " + (on ? "1" : "0"));
}

int FakeDialogHost::ListAppend(int id, const std::vector<std::string>& cells)
{
    auto& rows = m_controls[id].rows;
    rows.push_back(cells);
    // The new row's index; an unknown id starts an empty list.
    return static_cast<int>(rows.size()) - 1;
}

std::string FakeDialogHost::ListText(int id, int row, int column)
{
    auto& rows = m_controls[id].rows;
    // A row or column out of range gives an empty string rather than an error.
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 ||
        column >= static_cast<int>(rows[row].size()))
        return {};
    return rows[row][column];
}

void FakeDialogHost::ListSetText(int id, int row, int column, const std::string& text)
{
    auto& rows = m_controls[id].rows;
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0) return;
    // The row grows to reach the column: 2 cells and column 4 give 5 cells, with cells 2 and 3
    // empty.
    if (static_cast<int>(rows[row].size()) <= column) rows[row].resize(column + 1);
    rows[row][column] = text;
}

void FakeDialogHost::Navigate(int id, const std::string& url)
{
    m_controls[id].url = url;
    log.push_back("navigate " + url);
}

void FakeDialogHost::SetWidth(int px)
{
    m_width = px;
    widths.push_back(px);
    log.push_back("width " + std::to_string(px));
}

int FakeDialogHost::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    Box b{text, caption, flags};
    boxes.push_back(b);
    log.push_back("box " + text);
    // A hook wins over queued answers, and with neither the answer is kIdOk.
    if (boxHook) return boxHook(b);
    if (m_answers.empty()) return kIdOk;
    int a = m_answers.front();
    m_answers.pop_front();
    return a;
}

void FakeDialogHost::Post(std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_posted.push_back(std::move(fn));
    }
    m_cv.notify_all();
}

// Each function runs outside the lock, so it may Post more work, which runs in this same call.
void FakeDialogHost::PumpMessages()
{
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(m_mu);
            if (m_posted.empty()) return;
            fn = std::move(m_posted.front());
            m_posted.pop_front();
        }
        fn();
    }
}

void FakeDialogHost::PumpUntil(const std::function<bool()>& done)
{
    // A real loop never returns on its own; the fake gives up after a minute
    // so a broken test fails instead of hanging.
    PumpFor(done, 60000);
}

bool FakeDialogHost::PumpFor(const std::function<bool()>& done, int timeoutMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        PumpMessages();
        if (done() || m_ended) return true;
        std::unique_lock<std::mutex> lock(m_mu);
        // The wait lasts at most 20 ms, so done() is looked at again even when nothing is posted.
        // Returns true for done or ended, false at the limit.
        if (m_posted.empty() &&
            !m_cv.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
                             [&] { return !m_posted.empty(); })) {
            if (std::chrono::steady_clock::now() >= until) return false;
        }
    }
}

void FakeDialogHost::Click(int id)
{
    // A disabled button ignores clicks.
    if (!m_controls[id].enabled || !m_handlers.onCommand) return;
    m_handlers.onCommand(id);
}

void FakeDialogHost::Paint()
{
    if (m_handlers.onPaint) m_handlers.onPaint();
}

void FakeDialogHost::Close()
{
    if (m_handlers.onClose) m_handlers.onClose();
}

void FakeDialogHost::SysCommand(int id)
{
    if (m_handlers.onSysCommand) m_handlers.onSysCommand(id);
}

} // namespace plat
