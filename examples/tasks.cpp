// Tasks: callables posted to a Quarn::ThreadTaskPool run one at a time on its worker, in the
// order they were posted; Quarn::Task objects handed to a Quarn::TaskThread in their owners run
// in batches and are deleted after they ran.
#include <quarn/lock.h>
#include <quarn/threadpool.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

class Append : public Quarn::Task {
public:
    Append(std::string& text, char c, Quarn::Event& done, bool bLast)
        : m_text(text), m_c(c), m_done(done), m_bLast(bLast) {}
    void Run() override {
        m_text.push_back(m_c);
        if (m_bLast) {
            m_done.Set();
        }
    }

private:
    std::string& m_text;
    char m_c;
    Quarn::Event& m_done;
    bool m_bLast;
};

}  // namespace

int main() {
    Quarn::Event done;
    if (!done.Create(0, 0)) {
        return 1;
    }

    // The pool: three callables, then one that signals the end.
    std::string fromPool;
    Quarn::ThreadTaskPool pool;
    if (!pool.StartThread()) {
        return 1;
    }
    for (char c : std::string("abc")) {
        pool.Post([&fromPool, c] { fromPool.push_back(c); });
    }
    pool.Post([&done] { done.Set(); });
    done.Wait(Quarn::kInfinite);
    pool.StopThread(Quarn::kInfinite, 0);

    // The task thread: tasks pushed before the start run as one batch.
    std::string fromTasks;
    Quarn::TaskThread tasks;
    tasks.Push(std::make_unique<Append>(fromTasks, 'x', done, false));
    tasks.Push(std::make_unique<Append>(fromTasks, 'y', done, true));
    tasks.Start();
    done.Wait(Quarn::kInfinite);
    tasks.Stop();

    std::printf("pool ran \"%s\", task thread ran \"%s\"\n", fromPool.c_str(), fromTasks.c_str());
    return fromPool == "abc" && fromTasks == "xy" ? 0 : 1;
}
