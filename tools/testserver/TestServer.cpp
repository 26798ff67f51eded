/*
 * Runs a scriptable game server on loopback for tests. One thread, Serve, accepts connections,
 * decodes the client's frames into Requests, records them under m_mu for the test thread, and
 * answers them from the demo answerers, the script's rules and the room bots. Every answer goes
 * through schedule into the connection's time-ordered queue, then into its write buffer once due,
 * and is written in pieces when the script splits. The test thread's setters (Push, SetStall,
 * SetRoomPlayersHeld, CloseAll) change state under m_mu and write to the eventfd so that poll
 * returns. The loop reads that state once per round, and Stop ends the loop and joins the thread.
 */
#include "testserver/TestServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Network/Opcodes.h"
#include "Network/WireFrame.h"

namespace testserver {

namespace {

// The server keeps real time even when a test fakes the client's clock.
uint32_t NowMs()
{
    using namespace std::chrono;
    // The value wraps after about 49.7 days; the loop compares times by their signed difference,
    // so a wrap between two times less than about 24.8 days apart does no harm.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Copies the packet's first GetLength bytes, header included; JoinAccepted reads such vectors back
// as packets.
std::vector<uint8_t> Bytes(const Packet& p) { return std::vector<uint8_t>(p.Body(), p.Body() + p.GetLength()); }

// Whether the demo's answers to a join hold a 3003 that lets the client in.
bool JoinAccepted(const std::vector<std::vector<uint8_t>>& answers)
{
    for (const std::vector<uint8_t>& b : answers) {
        // Skips answers too short to hold a header and the i32 result, and answers too long to fit
        // in a Packet.
        if (b.size() < Packet::kHeaderSize + 4 || b.size() > Packet::kMaxSize) continue;
        Packet p;
        std::memcpy(p.Body(), b.data(), b.size());
        p.Reset();
        // A join reply whose first i32 is 0 accepts the join; any other value refuses it.
        if (p.GetOpcode() == OP_JOIN_ROOM_REPLY && p.ReadI32() == 0) return true;
    }
    return false;
}

// due is an absolute NowMs time in the queue, but in heldRoom it is a delay counted from the
// release. closeAfter closes the connection once these bytes are written. roomPush marks the room
// players' later actions so that leaving the room can drop them.
struct Pending {
    uint32_t due;
    std::vector<uint8_t> bytes;
    bool closeAfter = false;
    bool roomPush = false; // what the room's players do, on their own time
};

} // namespace

// Touched only by the serve thread. nextRepeat and oneShotDone are indexed like m_script.pushes.
// Each connection has its own decoder, so each keeps its own scramble position.
struct GameServerDouble::Connection {
    int fd = -1;
    int id = 0;
    uint32_t acceptedAt = 0;
    FrameDecoder decoder{ScrambleTable()};
    std::deque<Pending> timed;       // replies and pushes not yet due, by due time
    std::vector<Pending> heldRoom;   // room pushes held back, due counted from their release
    std::vector<uint8_t> out;        // due bytes not yet written
    std::vector<uint32_t> nextRepeat; // per repeating push
    std::vector<bool> oneShotDone;
    bool closeWhenFlushed = false;
    bool dead = false;
    bool silent = false; // a stall fault: nothing read or sent any more
    uint8_t keyByte = 0; // byte 0 of the last session key sent here
    bool keySent = false;
};

// Every sequence queued for a connection passes through here, so keyByte holds the last session
// key sent before the client's next login.
void GameServerDouble::NoteSent(Connection& c, const std::vector<uint8_t>& bytes)
{
    NoteSessionKey(bytes, &c.keyByte, &c.keySent);
}

// Only logins are unscrambled. Each body byte after the header is XORed with the key byte, bounded
// by both the length and kMaxSize. With key byte 0x5A, a body byte 0x3B becomes 0x61.
void GameServerDouble::KeepPlainBody(const Connection& c, Request* req)
{
    const uint16_t op = req->packet.GetOpcode();
    if (op != OP_SERVER_LOGIN && op != OP_LOGIN) return;
    req->plain = req->packet;
    const size_t length = req->plain.GetLength();
    for (size_t i = Packet::kHeaderSize; i < length && i < Packet::kMaxSize; ++i) req->plain.Body()[i] ^= c.keyByte;
    req->hasPlain = true;
}

// The first answerer that answers wins, in this order: demo, lobby, shop. An empty result lets the
// script's rules answer instead.
std::vector<std::vector<uint8_t>> GameServerDouble::DemoAnswers(const Request& req)
{
    std::vector<std::vector<uint8_t>> out;
    std::vector<Packet> replies;
    const Packet& body = req.hasPlain ? req.plain : req.packet;
    // The shop side answers the accounts' requests; it learns a
    // connection's account from the logins the others answer.
    const bool shop = m_demo || m_lobby;
    // The login is noted before the shop answers, so the account is already known for this same
    // request.
    if (shop) m_demoShop.NoteLogin(req.connection, body);
    if ((m_demo && m_demo->Answer(body, &replies, m_demoGroup)) ||
        (m_lobby && m_lobby->Answer(this, req.connection, body, &replies)) ||
        (shop && m_demoShop.Answer(req.connection, body, &replies)))
        for (const Packet& p : replies) out.push_back(Bytes(p));
    return out;
}

// The lobby gets the shop's store, so a charge made through either shows up in
// DemoBalancesAfterCharges. A null lobby only clears the member.
void GameServerDouble::SetDemoLobby(std::shared_ptr<DemoLobby> lobby)
{
    m_lobby = std::move(lobby);
    if (!m_lobby) return;
    m_lobby->SetStore(m_demoShop.SharedStore());
    Store().SetStartingGifts(m_lobby->WithGifts());
    Store().SetTutorialOnce(true);
}

// The eventfd is a counter. Wake adds to it, and a single read in Serve empties it, so several
// wakes before a round cost only one wake-up.
GameServerDouble::GameServerDouble() { m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

GameServerDouble::~GameServerDouble()
{
    Stop();
    if (m_wake >= 0) ::close(m_wake);
}

bool GameServerDouble::LoadScript(const std::string& text, std::string* error)
{
    std::lock_guard<std::mutex> hold(m_mu);
    // ParseScript appends, so successive loads add to the rules already loaded.
    return ParseScript(text, &m_script, error);
}

// Port 0 lets the kernel choose a port, and boundPort reports the port actually bound. The socket
// is non-blocking so that the accept loop ends on EAGAIN.
int ListenOnLoopback(uint16_t port, uint16_t* boundPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only, never any other interface
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *boundPort = ntohs(sa.sin_port);
    return fd;
}

bool GameServerDouble::Start(uint16_t port)
{
    m_listen = ListenOnLoopback(port, &m_port);
    if (m_listen < 0) return false;
    m_stop = false;
    m_thread = std::thread(&GameServerDouble::Serve, this);
    return true;
}

// m_stop is set under the lock the loop reads it under. Wake makes poll return at once instead of
// after its timeout. The thread is joined before the listening socket is closed because Serve
// polls that socket. A second call finds nothing to join or close.
void GameServerDouble::Stop()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(m_mu);
            m_stop = true;
        }
        Wake();
        m_thread.join();
    }
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
}

void GameServerDouble::Wake()
{
    uint64_t one = 1;
    ssize_t r = ::write(m_wake, &one, sizeof one);
    (void)r;
}

std::vector<Request> GameServerDouble::Requests()
{
    std::lock_guard<std::mutex> hold(m_mu);
    // Returns a copy, so the caller can read it while the server keeps recording.
    return m_requests;
}

size_t GameServerDouble::CountRequests(uint16_t opcode)
{
    std::lock_guard<std::mutex> hold(m_mu);
    size_t n = 0;
    for (const Request& r : m_requests) n += r.packet.GetOpcode() == opcode;
    return n;
}

bool GameServerDouble::WaitForRequests(uint16_t opcode, size_t count, uint32_t timeoutMs)
{
    return WaitUntil([&] { return CountRequests(opcode) >= count; }, timeoutMs);
}

// done runs without m_mu held, because it may take the lock itself, as CountRequests does. Each
// wait lasts at most 5 ms, so a condition the server never signals is still seen. The check after
// the deadline counts a condition met just at the timeout.
bool GameServerDouble::WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return done();
        // Woken by the server's events, and every few ms for conditions
        // outside it.
        std::unique_lock<std::mutex> lock(m_mu);
        m_cv.wait_for(lock, std::chrono::milliseconds(5));
    }
}

int GameServerDouble::Accepted()
{
    std::lock_guard<std::mutex> hold(m_mu);
    return m_accepted;
}

int GameServerDouble::OpenConnections()
{
    std::lock_guard<std::mutex> hold(m_mu);
    return m_open;
}

std::vector<std::string> GameServerDouble::Errors()
{
    std::lock_guard<std::mutex> hold(m_mu);
    return m_errors;
}

// Reads only the charges added since m_chargesSeen and advances that mark, so each charge is
// reported once. Refused charges and charges of zero coins give no packet. The balance sent is the
// account's current coins.
std::vector<std::pair<std::string, Packet>> GameServerDouble::DemoBalancesAfterCharges()
{
    std::vector<std::pair<std::string, Packet>> out;
    if (!m_demo && !m_lobby) return out;
    size_t total = 0;
    const std::vector<DemoCharge> charges = Store().ChargesFrom(m_chargesSeen, &total);
    m_chargesSeen = total;
    for (const DemoCharge& c : charges) {
        if (c.result != DemoChargeResult::Charged || c.coins == 0) continue;
        Packet p(OP_COIN_BALANCE_REPLY);
        p.WriteI32(Store().Account(c.account).coins);
        out.emplace_back(c.account, p);
    }
    return out;
}

void GameServerDouble::Push(const Packet& packet) { PushRaw(Bytes(packet)); }

// Queued bytes reach every live connection that is not silent in the next round. They go straight
// to the write buffer, bypassing schedule, so close-mid does not cut them.
void GameServerDouble::PushRaw(const std::vector<uint8_t>& bytes)
{
    {
        std::lock_guard<std::mutex> hold(m_mu);
        m_outbox.push_back(bytes);
    }
    Wake();
}

// Combined with the script's stall in the loop: while either is set, no connection is read, but
// due answers are still written.
void GameServerDouble::SetStall(bool stall)
{
    {
        std::lock_guard<std::mutex> hold(m_mu);
        m_stall = stall;
    }
    Wake();
}

void GameServerDouble::SetRoomPlayersHeld(bool held)
{
    {
        std::lock_guard<std::mutex> hold(m_mu);
        m_roomPlayersHeld = held;
    }
    Wake();
}

// A one-shot flag: the loop clears it when it reads it, so connections accepted afterwards stay
// open.
void GameServerDouble::CloseAll()
{
    {
        std::lock_guard<std::mutex> hold(m_mu);
        m_closeAll = true;
    }
    Wake();
}

void GameServerDouble::Serve()
{
    std::vector<std::unique_ptr<Connection>> conns;
    int nextId = 1;
    // Fault firing is tracked per server, not per connection, and sized from the script as it
    // stands when Serve starts.
    std::vector<bool> faultFired(m_script.faults.size(), false);
    // The dead flag makes closing idempotent. Closed connections stay in conns until Serve returns
    // and are skipped from then on.
    auto closeConn = [&](Connection& c) {
        if (c.dead) return;
        ::close(c.fd);
        c.dead = true;
        std::lock_guard<std::mutex> hold(m_mu);
        --m_open;
        m_cv.notify_all();
    };
    // Queues bytes for a connection at a due time, honouring close-mid.
    auto schedule = [&](Connection& c, uint32_t due, std::vector<uint8_t> bytes, bool closeAfter,
                        bool roomPush = false) {
        // The key is noted from the whole bytes, before close-mid halves them.
        NoteSent(c, bytes);
        if (m_script.closeMid && !bytes.empty()) {
            bytes.resize(bytes.size() / 2 ? bytes.size() / 2 : 1);
            closeAfter = true;
        }
        auto it = c.timed.begin();
        while (it != c.timed.end() && static_cast<int32_t>(it->due - due) <= 0) ++it;
        c.timed.insert(it, Pending{due, std::move(bytes), closeAfter, roomPush});
    };

    for (;;) {
        const uint32_t now = NowMs();
        bool stall, closeAll, roomPlayersHeld;
        std::vector<std::vector<uint8_t>> outbox;
        {
            std::lock_guard<std::mutex> hold(m_mu);
            if (m_stop) break;
            stall = m_stall || m_script.stall;
            roomPlayersHeld = m_roomPlayersHeld;
            closeAll = m_closeAll;
            m_closeAll = false;
            outbox.swap(m_outbox);
        }
        // Computed once per round, before any connection is visited. Balances for accounts with no
        // live, non-silent connection are dropped.
        const std::vector<std::pair<std::string, Packet>> balances = DemoBalancesAfterCharges();

        for (auto& cp : conns) {
            Connection& c = *cp;
            if (c.dead) continue;
            // Checked before the silent test, so stalled connections close too.
            if (closeAll) {
                closeConn(c);
                continue;
            }
            // A silent connection gets no outbox bytes, balances, room releases or pushes, and
            // close-early does not apply to it.
            if (c.silent) continue;
            for (auto& b : outbox) {
                NoteSent(c, b);
                c.out.insert(c.out.end(), b.begin(), b.end());
            }
            for (const auto& [account, packet] : balances)
                if (m_demoShop.AccountOf(c.id) == account) schedule(c, now, Bytes(packet), false);
            if (!roomPlayersHeld) {
                // A released action falls due its stored delay after now, not after the time it
                // was held.
                for (Pending& p : c.heldRoom) schedule(c, now + p.due, std::move(p.bytes), false, true);
                c.heldRoom.clear();
            }
            // Pushes of the script.
            for (size_t i = 0; i < m_script.pushes.size(); ++i) {
                const ScriptPush& p = m_script.pushes[i];
                // A repeating push's next time counts from the firing, so lateness adds up rather
                // than being caught up. With every 100, a push fired at 105 is next due at 205.
                if (p.repeat) {
                    if (static_cast<int32_t>(now - c.nextRepeat[i]) >= 0) {
                        c.nextRepeat[i] = now + p.atMs;
                        schedule(c, now, Bytes(p.packet), false);
                    }
                } else if (!c.oneShotDone[i] && static_cast<uint32_t>(now - c.acceptedAt) >= p.atMs) {
                    c.oneShotDone[i] = true;
                    schedule(c, now, Bytes(p.packet), false);
                }
            }
            // Because of the continue, bytes queued in this round, such as pushes, are not written
            // once close-early applies.
            if (m_script.closeEarlyMs >= 0 && static_cast<uint32_t>(now - c.acceptedAt) >= static_cast<uint32_t>(m_script.closeEarlyMs)) {
                closeConn(c);
                continue;
            }
            // Due answers move to the write buffer; merge writes them as one.
            while (!c.timed.empty() && static_cast<int32_t>(c.timed.front().due - now) <= 0) {
                Pending p = std::move(c.timed.front());
                c.timed.pop_front();
                c.out.insert(c.out.end(), p.bytes.begin(), p.bytes.end());
                // Queued entries after a closeAfter entry are never moved, because the connection
                // closes as soon as the buffer is flushed.
                if (p.closeAfter) {
                    c.closeWhenFlushed = true;
                    break;
                }
            }
            // Write, in pieces when asked to split.
            while (!c.out.empty()) {
                size_t n = c.out.size();
                if (m_script.splitBytes && n > m_script.splitBytes) n = m_script.splitBytes;
                ssize_t w = ::send(c.fd, c.out.data(), n, MSG_NOSIGNAL);
                if (w <= 0) break;
                c.out.erase(c.out.begin(), c.out.begin() + w);
                if (m_script.splitBytes) {
                    // Give each piece its own segment.
                    ::usleep(200);
                }
            }
            if (c.out.empty() && c.closeWhenFlushed) closeConn(c);
        }

        // Wait for sockets, the wake event or the next due time.
        std::vector<pollfd> fds;
        // Entry 0 is the wake event and entry 1 the listener. Each live connection then follows in
        // conns order, and the read loop relies on this order.
        fds.push_back({m_wake, POLLIN, 0});
        fds.push_back({m_listen, POLLIN, 0});
        int timeout = 200;
        for (auto& cp : conns) {
            Connection& c = *cp;
            if (c.dead) continue;
            // With events 0, poll still reports a hangup or an error.
            short ev = stall || c.silent ? 0 : POLLIN;
            if (!c.out.empty() && !c.silent) ev |= POLLOUT;
            fds.push_back({c.fd, ev, 0});
            if (!c.timed.empty()) {
                int32_t d = static_cast<int32_t>(c.timed.front().due - now);
                if (d < timeout) timeout = d < 0 ? 0 : d;
            }
            // Pushes and close-early are not in the queue, so while a connection is live the loop
            // runs at least every 10 ms to check them.
            if (!m_script.pushes.empty() || m_script.closeEarlyMs >= 0) timeout = timeout > 10 ? 10 : timeout;
        }
        // The read loop covers only the first polled entries of conns, matching fds.
        const size_t polled = conns.size(); // connections accepted below were not polled
        ::poll(fds.data(), fds.size(), timeout);
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            ssize_t r = ::read(m_wake, &v, sizeof v);
            (void)r;
        }
        if (fds[1].revents & POLLIN) {
            for (;;) {
                int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                c->id = nextId++;
                c->acceptedAt = NowMs();
                c->nextRepeat.assign(m_script.pushes.size(), 0);
                for (size_t i = 0; i < m_script.pushes.size(); ++i) c->nextRepeat[i] = c->acceptedAt + m_script.pushes[i].atMs;
                c->oneShotDone.assign(m_script.pushes.size(), false);
                if (m_script.badLength >= 0) {
                    uint16_t l = static_cast<uint16_t>(m_script.badLength);
                    // The 16-bit length is written little-endian, then 0x01 0x00. For example,
                    // bad-length 70000 is truncated to 4464.
                    c->out = {static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8), 0x01, 0x00};
                }
                if (m_verbose) std::printf("connection %d accepted\n", c->id);
                {
                    std::lock_guard<std::mutex> hold(m_mu);
                    ++m_accepted;
                    ++m_open;
                    m_cv.notify_all();
                }
                conns.push_back(std::move(c));
            }
        }
        // When stalled, nothing is read, but the poll above still kept the loop turning for writes
        // and accepts.
        if (stall) continue;
        size_t k = 2;
        for (size_t ci = 0; ci < polled; ++ci) {
            Connection& c = *conns[ci];
            if (c.dead) continue;
            // k advances for every live polled connection, silent ones included, so it stays in
            // step with fds.
            short rev = fds[k++].revents;
            if (c.silent) continue;
            if (!(rev & (POLLIN | POLLHUP | POLLERR))) continue;
            uint8_t buf[16384];
            ssize_t r = ::recv(c.fd, buf, sizeof buf, 0);
            if (r <= 0) {
                // EAGAIN and EINTR only skip this round. A return of 0, or any other error, means
                // the client closed.
                if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (m_verbose) std::printf("connection %d closed by the client\n", c.id);
                closeConn(c);
                continue;
            }
            c.decoder.Feed(buf, static_cast<size_t>(r));
            // One recv may bring several frames or part of one. The loop takes every complete
            // frame, and NeedMore keeps the rest in the decoder.
            for (;;) {
                Request req;
                req.connection = c.id;
                req.scramblePosBefore = c.decoder.ScramblePos();
                std::string why;
                FrameDecoder::Result res = c.decoder.Next(&req.packet, &why, &req.frameSize);
                if (res == FrameDecoder::Result::NeedMore) break;
                if (res == FrameDecoder::Result::Error) {
                    if (m_verbose) std::printf("connection %d: bad frame: %s\n", c.id, why.c_str());
                    {
                        std::lock_guard<std::mutex> hold(m_mu);
                        m_errors.push_back(why);
                        m_cv.notify_all();
                    }
                    closeConn(c);
                    break;
                }
                const uint16_t op = req.packet.GetOpcode();
                // Uses the key byte of the last session key queued before this request.
                KeepPlainBody(c, &req);
                if (m_verbose)
                    std::printf("connection %d: request %u %s (%u bytes)\n", c.id, op, OpcodeName(op),
                                static_cast<unsigned>(req.packet.GetLength()));
                {
                    std::lock_guard<std::mutex> hold(m_mu);
                    m_requests.push_back(req);
                    // Refreshed for each request, so a test's change is seen within the same
                    // round.
                    roomPlayersHeld = m_roomPlayersHeld;
                    m_cv.notify_all();
                }
                // A fault switched on by this request takes the place of its answers.
                bool faulted = false;
                // At most one fault fires for each request. The faulted request is still recorded
                // above, but it gets no answer.
                for (size_t f = 0; f < m_script.faults.size() && !faulted; ++f) {
                    if (faultFired[f] || m_script.faults[f].request != op) continue;
                    faultFired[f] = faulted = true;
                    if (m_verbose) std::printf("connection %d: fault at %u\n", c.id, op);
                    switch (m_script.faults[f].kind) {
                    case ScriptFault::Kind::Close: closeConn(c); break;
                    // A silent connection stays open until CloseAll or Stop closes it.
                    case ScriptFault::Kind::Stall:
                        c.silent = true;
                        c.timed.clear();
                        c.out.clear();
                        break;
                    case ScriptFault::Kind::BadLength:
                        // Length 2 is shorter than any header.
                        c.timed.clear();
                        c.out.insert(c.out.end(), {0x02, 0x00, 0x01, 0x00});
                        break;
                    }
                }
                if (faulted) {
                    // After a close or a stall, the remaining decoded frames are dropped. After a
                    // bad length, they are still answered.
                    if (c.dead || c.silent) break;
                    continue;
                }
                const uint32_t t = NowMs();
                const std::vector<std::vector<uint8_t>> demo = DemoAnswers(req);
                for (const auto& b : demo) schedule(c, t, b, false);
                // Chat target 0 means every live connection, the sender included. Any other target
                // is a connection id.
                if (m_demo) AnswerDemoChat(c.id, req, [&](int to, uint32_t delayMs, const std::vector<uint8_t>& b) {
                    for (auto& other : conns)
                        if (!other->dead && (to == 0 || other->id == to)) schedule(*other, t + delayMs, b, false);
                });
                std::vector<uint8_t> merged;
                for (const ScriptRule& rule : m_script.rules) {
                    // Script rules answer only when no demo answerer has answered. Several rules
                    // for one request are queued in script order.
                    if (rule.request != op || !demo.empty()) continue;
                    if (rule.reply.close) {
                        schedule(c, t + rule.reply.delayMs, {}, true);
                        continue;
                    }
                    std::vector<uint8_t> b = Bytes(rule.reply.packet);
                    // Only undelayed replies are merged. Delayed ones keep their own due times.
                    if (m_script.merge && rule.reply.delayMs == 0) merged.insert(merged.end(), b.begin(), b.end());
                    else schedule(c, t + rule.reply.delayMs, b, false);
                }
                if (!merged.empty()) schedule(c, t, merged, false);
                std::vector<TimedPacket> room;
                m_demoRoomBots.SetLocalSlot(m_script.demoRoom.localSlot);
                // The room's players come only into a room the lobby let the
                // client into.
                const bool refusedJoin = op == OP_JOIN_ROOM && !JoinAccepted(demo);
                // The players of a room the client leaves do nothing more
                // there: what they had still to do (joins, readies, the
                // master's leave) is not sent into the lobby or the next room.
                if (m_script.demoBots && op == OP_LEAVE_ROOM) {
                    // Only room actions still in the future are dropped. Those already due stay
                    // queued.
                    std::erase_if(c.timed,
                                  [t](const Pending& p) { return p.roomPush && static_cast<int32_t>(p.due - t) > 0; });
                    c.heldRoom.clear();
                }
                const bool roomAnswered =
                    m_script.demoBots && !refusedJoin && m_demoRoomBots.Answer(req.packet, &room);
                // What the room's players do later (joins, readies, their
                // loads of the song) waits while they are held.
                auto byTheRoom = [&](const Packet& packet, uint32_t delayMs) {
                    if (delayMs > 0 && roomPlayersHeld) c.heldRoom.push_back(Pending{delayMs, Bytes(packet)});
                    else schedule(c, t + delayMs, Bytes(packet), false, delayMs > 0);
                };
                for (const TimedPacket& r : room) byTheRoom(r.packet, r.delayMs);
                // The demo game answers only requests the room bots did not answer.
                if (m_script.demoGame && !roomAnswered) AnswerDemoGame(c.id, req.packet, byTheRoom);
            }
        }
        if (m_verbose) std::fflush(stdout);
    }
    for (auto& cp : conns) closeConn(*cp);
}

void GameServerDouble::AnswerDemoChat(int connection, const Request& req,
                                      const std::function<void(int, uint32_t, const std::vector<uint8_t>&)>& send)
{
    std::vector<DemoChatReply> replies;
    m_demoChat.Answer(connection, req.hasPlain ? req.plain : req.packet, &replies);
    // The plain body is used for logins, as in DemoAnswers.
    for (const DemoChatReply& r : replies) send(r.connection, r.delayMs, Bytes(r.packet));
}

// How long the demo room's other players take to load a song.
constexpr uint32_t kDemoPlayersLoadMs = 3000;

void GameServerDouble::AnswerDemoGame(int connection, const Packet& request,
                                      const std::function<void(const Packet&, uint32_t)>& send)
{
    std::vector<Packet> replies;
    // The room is rebuilt for each request from the script, and the bots adjust it when they are
    // in play.
    DemoRoom room = m_script.demoRoom;
    if (m_script.demoBots) m_demoRoomBots.GameRoom(&room);
    m_demoGame.SetRoom(room);
    m_demoGame.Answer(request, &replies);
    for (const Packet& p : replies) {
        // The level the results give is the account's from then on: the
        // lobby's user list and the next account data say it.
        if (p.GetOpcode() == OP_SONG_RESULTS || p.GetOpcode() == OP_ALBUM_RESULTS)
            Store().With(m_demoShop.AccountOf(connection),
                         [&room](DemoAccount& a) { a.level = a.levelSent = room.localLevel; });
        if (m_verbose)
            std::printf("connection %d: demo game answers %u with %u\n", connection, request.GetOpcode(), p.GetOpcode());
        // The room's other players take a moment to load the song: their
        // loads are answered together, a while after the client's. Players
        // the script seats (a room that started elsewhere, as the play
        // entry's) have loaded already.
        uint32_t delayMs = 0;
        // A load reply for a slot other than the local one (byte 4 of the packet) waits
        // kDemoPlayersLoadMs, 3000 ms, while the bots are in the room. Being delayed, it counts as
        // a room push and may be held.
        if (m_script.demoBots && m_demoRoomBots.InRoom() && p.GetOpcode() == OP_LOADED_REPLY && p.GetLength() > 4 &&
            p.Body()[4] != room.localSlot)
            delayMs = kDemoPlayersLoadMs;
        send(p, delayMs);
    }
}

} // namespace testserver
