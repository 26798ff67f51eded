#pragma once
// The dialog back end of the unit tests: no window; every control keeps its
// state, every call is recorded in order, and message boxes are answered
// from a queue of answers (OK when it is empty) and recorded. Work posted from
// other threads waits until the main thread pumps, as it would in GTK.
#include "platform/dialog/Dialog.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace plat {

class FakeDialogHost : public DialogHost {
public:
    struct Box {
        std::string text, caption;
        unsigned flags;
    };
    struct Control {
        ControlKind kind = ControlKind::Static;
        std::string text;
        bool enabled = true;
        uint32_t rangeMax = 100, pos = 0;
        std::vector<ListColumn> columns;
        std::vector<std::vector<std::string>> rows;
        std::string url;
    };

    explicit FakeDialogHost(int widthPx = 708) : m_width(widthPx) {}

    void Create(const DialogTemplate& tmpl, DialogHandlers handlers) override;
    int Run() override;
    void EndDialog(int result) override;
    bool Ended() const override { return m_ended; }
    void RunModal(const DialogTemplate& tmpl) override;

    void SetText(int id, const std::string& text) override;
    std::string Text(int id) override { return m_controls[id].text; }
    void Enable(int id, bool on) override;
    bool Enabled(int id) override { return m_controls[id].enabled; }
    void SetProgressRange(int id, uint32_t max) override { m_controls[id].rangeMax = max; }
    void SetProgressPos(int id, uint32_t pos) override { m_controls[id].pos = pos; }
    void ListSetColumns(int id, const std::vector<ListColumn>& columns) override { m_controls[id].columns = columns; }
    int ListRowCount(int id) override { return static_cast<int>(m_controls[id].rows.size()); }
    void ListDeleteAll(int id) override { m_controls[id].rows.clear(); }
    int ListAppend(int id, const std::vector<std::string>& cells) override;
    std::string ListText(int id, int row, int column) override;
    void ListSetText(int id, int row, int column, const std::string& text) override;
    void Navigate(int id, const std::string& url) override;
    int Width() override { return m_width; }
    void SetWidth(int px) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;

    void Post(std::function<void()> fn) override;
    void PumpUntil(const std::function<bool()>& done) override;
    void PumpMessages() override;

    // --- for the tests, on the main thread ---
    // Pumps until done() or the time runs out; false on the time-out.
    bool PumpFor(const std::function<bool()>& done, int timeoutMs);
    void Click(int id);           // a button click (nothing when disabled)
    void Paint();
    void Close();
    void SysCommand(int id);
    // Answers for the next boxes, in order; a hook, when set, answers
    // instead (it may click or close: it runs inside the box).
    void QueueAnswers(std::vector<int> answers) { m_answers.insert(m_answers.end(), answers.begin(), answers.end()); }
    std::function<int(const Box&)> boxHook;

    // Back to a fresh host (no window, nothing recorded).
    void Reset();
    const DialogTemplate& Template() const { return m_template; }
    Control& At(int id) { return m_controls[id]; }
    std::vector<Box> boxes;
    std::vector<std::string> log; // "text ID ...", "enable ID 0|1", "width N", "box ...", "modal ID", "navigate URL"
    std::vector<int> widths;
    int result = 0;

private:
    DialogTemplate m_template;
    DialogHandlers m_handlers;
    std::map<int, Control> m_controls;
    std::deque<int> m_answers;
    int m_width;
    bool m_ended = false;
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_posted;
};

} // namespace plat
