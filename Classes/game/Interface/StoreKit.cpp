#include "game/Interface/StoreKit.h"

#include "game/Interface/KitConfig.h"
#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Scheduler.h"
#include "crypto/MD5.h"
#include "platform/AppendLog.h"
#include "platform/FileReplace.h"
#include "platform/KeptFileChanges.h"
#include "platform/LockDescriptors.h"
#include "platform/FileUtils.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store_kit {

namespace {
constexpr char kTransactionsFile[] = "transactions.json";
} // namespace

namespace detail {

SKPaymentQueue* g_queue = nullptr;
// Callbacks scheduled by an earlier queue are dropped once the queue is replaced.
unsigned g_generation = 0;

struct Config
{
    bool paymentsEnabled = true;
    std::string outcome = "succeed";
    std::vector<SKProduct> products;
};

using kit_config::trim;

Config readConfig()
{
    Config config;
    for (const auto& [key, value] : kit_config::read(storeDirectory() + "storekit.conf")) {
        if (key == "payments") {
            config.paymentsEnabled = value != "disabled";
        } else if (key == "outcome") {
            config.outcome = value;
        } else if (key == "product") {
            std::istringstream words(value);
            SKProduct product;
            words >> product.productIdentifier >> product.price;
            std::getline(words, product.localizedTitle);
            product.localizedTitle = trim(product.localizedTitle);
            if (!product.productIdentifier.empty()) {
                config.products.push_back(product);
            }
        }
    }
    if (config.products.empty()) {
        config.products.push_back({"lyra.gold.60", 6.0, "60 gold"});
        config.products.push_back({"lyra.gold.300", 30.0, "300 gold"});
    }
    return config;
}

// The store answers on the main thread a frame later, on whichever director then runs: an
// answer posted in a director's last frame is the next one's to deliver.
void later(const std::function<void()>& function)
{
    const unsigned generation = g_generation;
    lyra::Scheduler::performFunctionInMainThread([generation, function] {
        if (generation == g_generation) {
            function();
        }
    });
}

const char* stateName(SKPaymentTransactionState state)
{
    switch (state) {
    case SKPaymentTransactionState::Purchasing:
        return "purchasing";
    case SKPaymentTransactionState::Purchased:
        return "purchased";
    case SKPaymentTransactionState::Failed:
        return "failed";
    case SKPaymentTransactionState::Restored:
        return "restored";
    }
    return "?";
}

} // namespace detail

std::string storeDirectory()
{
    std::string dir = lyra::FileUtils::getInstance()->getWritablePath();
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    dir += "storekit/";
    // Receipts of unfinished purchases live here: the owner's only, also when an older run made
    // it open.
    mkdir(dir.c_str(), 0700);
    chmod(dir.c_str(), 0700);
    return dir;
}

void logCall(const std::string& line)
{
    lyra::log("[store] %s", line.c_str());
    lyra::append_log::appendBounded(storeDirectory() + "storekit.log", line);
}

std::vector<SKProduct> knownProducts()
{
    return detail::readConfig().products;
}

std::string configuredOutcome()
{
    return detail::readConfig().outcome;
}

std::shared_ptr<SKProductsRequest> SKProductsRequest::initWithProductIdentifiers(const std::set<std::string>& identifiers)
{
    auto request = std::make_shared<SKProductsRequest>();
    request->m_identifiers = identifiers;
    std::string names;
    for (const std::string& id : identifiers) {
        names += (names.empty() ? "" : ",") + id;
    }
    logCall("products request for " + names);
    return request;
}

void SKProductsRequest::start()
{
    logCall("products request started");
    std::shared_ptr<SKProductsRequest> self = shared_from_this();
    detail::later([self] {
        if (self->m_cancelled || !self->m_delegate) {
            return;
        }
        SKProductsResponse response;
        const std::vector<SKProduct> known = knownProducts();
        for (const std::string& id : self->m_identifiers) {
            bool found = false;
            for (const SKProduct& product : known) {
                if (product.productIdentifier == id) {
                    response.products.push_back(product);
                    found = true;
                }
            }
            if (!found) {
                response.invalidProductIdentifiers.push_back(id);
            }
        }
        logCall("products response: " + std::to_string(response.products.size()) + " product(s), " +
                std::to_string(response.invalidProductIdentifiers.size()) + " unknown");
        self->m_delegate->productsRequestDidReceiveResponse(self.get(), response);
    });
}

void SKProductsRequest::cancel()
{
    logCall("products request cancelled");
    m_cancelled = true;
    m_delegate = nullptr;
}

SKPayment SKPayment::paymentWithProduct(const SKProduct& product)
{
    SKPayment payment;
    payment.productIdentifier = product.productIdentifier;
    return payment;
}

SKPaymentQueue::SKPaymentQueue()
{
    std::string why;
    if (!takeOwnerLock(why)) {
        sayAtRisk(why);
    }
    load();
}

SKPaymentQueue::~SKPaymentQueue()
{
    // Let go of, not removed: a process that ends leaves its lock file to the next start, which
    // removes it once it can take its lock.
    lyra::lock_descriptors::release(m_ownerFd, m_ownerKeeper);
}

SKPaymentQueue* SKPaymentQueue::defaultQueue()
{
    if (!detail::g_queue) {
        detail::g_queue = new SKPaymentQueue();
    }
    return detail::g_queue;
}

bool SKPaymentQueue::canMakePayments()
{
    const bool enabled = detail::readConfig().paymentsEnabled;
    logCall(std::string("canMakePayments: ") + (enabled ? "yes" : "no"));
    return enabled;
}

void SKPaymentQueue::resetForTesting()
{
    ++detail::g_generation;
    delete detail::g_queue;
    detail::g_queue = nullptr;
}

void SKPaymentQueue::addTransactionObserver(SKPaymentTransactionObserver* observer)
{
    logCall("observer added");
    refresh();
    m_observers.push_back(observer);
    if (!m_deliveredLeftovers) {
        m_deliveredLeftovers = true;
        TransactionList mine;
        for (const auto& transaction : m_transactions) {
            if (!m_others.count(transaction->transactionIdentifier)) {
                mine.push_back(transaction);
            }
        }
        if (!mine.empty()) {
            logCall("delivering " + std::to_string(mine.size()) + " unfinished transaction(s)");
            notify(mine);
        }
    }
}

void SKPaymentQueue::removeTransactionObserver(SKPaymentTransactionObserver* observer)
{
    logCall("observer removed");
    for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
        if (*it == observer) {
            m_observers.erase(it);
            break;
        }
    }
}

void SKPaymentQueue::notify(const TransactionList& list)
{
    // The queue is looked up when the answer is due (a reset drops the answers of the queue
    // it deletes), never held.
    detail::later([list] {
        SKPaymentQueue* queue = detail::g_queue;
        if (!queue) {
            return;
        }
        for (const auto& transaction : list) {
            logCall("transaction " + transaction->transactionIdentifier + " " +
                    detail::stateName(transaction->transactionState) +
                    (transaction->error.empty() ? "" : " (" + transaction->error + ")"));
        }
        // Observers may remove themselves while told: tell a copy of the list.
        const std::vector<SKPaymentTransactionObserver*> observers = queue->m_observers;
        for (SKPaymentTransactionObserver* observer : observers) {
            observer->paymentQueueUpdatedTransactions(queue, list);
        }
    });
}

void SKPaymentQueue::addPayment(const SKPayment& payment)
{
    auto transaction = std::make_shared<SKPaymentTransaction>();
    transaction->payment = payment;
    transaction->transactionState = SKPaymentTransactionState::Purchasing;
    transaction->transactionIdentifier = handOutIdentifier();
    m_transactions.push_back(transaction);
    logCall("payment added for " + payment.productIdentifier + " as " + transaction->transactionIdentifier);
    notify({transaction});
    // The store's own dialogs run, then the payment ends as configured.
    const std::string outcome = configuredOutcome();
    detail::later([transaction, outcome] {
        SKPaymentQueue* queue = detail::g_queue;
        if (!queue) {
            return;
        }
        if (outcome == "fail" || outcome == "cancel") {
            transaction->transactionState = SKPaymentTransactionState::Failed;
            transaction->error = outcome == "cancel" ? "cancelled" : "failed";
        } else {
            transaction->transactionState =
                outcome == "restore" ? SKPaymentTransactionState::Restored : SKPaymentTransactionState::Purchased;
            const std::string when = std::to_string(static_cast<long long>(std::time(nullptr)));
            const std::string content = "{\"transaction-id\":\"" + transaction->transactionIdentifier +
                                        "\",\"product-id\":\"" + transaction->payment.productIdentifier +
                                        "\",\"purchase-date\":\"" + when + "\"}";
            transaction->transactionReceipt =
                "{\"signature\":\"" + MD5(content).md5() + "\",\"purchase-info\":" + content + "}";
        }
        queue->m_changed.insert(transaction->transactionIdentifier);
        std::string why;
        const SaveOutcome saved = queue->save(&why);
        if (transaction->transactionState == SKPaymentTransactionState::Failed) {
            queue->notify({transaction});
        } else if (saved == SaveOutcome::KEPT) {
            // Only in memory: a kill now would leave no trace of the purchase. The game hears
            // of it once a later frame's write has put it on the disk.
            queue->tellOnceWritten(transaction);
        } else if (saved == SaveOutcome::FAILED) {
            // Nothing of it is on the disk, and nothing will put it there (waiting does not mend
            // what failed): a payment the store cannot record is not taken.
            queue->m_changed.erase(transaction->transactionIdentifier);
            queue->failPayment(transaction, why);
        } else {
            queue->notify({transaction});
        }
    });
}

void SKPaymentQueue::failPayment(const std::shared_ptr<SKPaymentTransaction>& transaction, const std::string& why)
{
    transaction->transactionState = SKPaymentTransactionState::Failed;
    transaction->error = "failed";
    transaction->transactionReceipt.clear();
    logCall("the purchase " + transaction->transactionIdentifier + " of " + transaction->payment.productIdentifier +
            " could not be written to " + kTransactionsFile + " (" + why +
            "): the payment fails and the player is not charged");
    notify({transaction});
}

void SKPaymentQueue::takeKeptOutcomes()
{
    // Of each identifier, its first kept change decides whether it reached the disk; any of its
    // changes dropped is made again.
    std::set<std::string> written;
    std::map<std::string, std::string> neverWritten; // identifier -> why
    std::set<std::string> dropped;
    for (auto it = m_heldBack.begin(); it != m_heldBack.end();) {
        std::string why;
        const lyra::KeptState state = lyra::keptStateOf(it->ticket, &why);
        if (state == lyra::KeptState::KEPT) {
            ++it;
            continue;
        }
        for (const std::string& id : it->ids) {
            if (!written.count(id) && !neverWritten.count(id)) {
                if (state == lyra::KeptState::WRITTEN) {
                    written.insert(id);
                } else {
                    neverWritten.emplace(id, why);
                }
            }
            if (state == lyra::KeptState::DROPPED) {
                dropped.insert(id);
            }
        }
        it = m_heldBack.erase(it);
    }
    if (written.empty() && neverWritten.empty()) {
        return;
    }
    // Taken out first: telling the game and failing a payment call out.
    TransactionList untold;
    untold.swap(m_untold);
    TransactionList told;
    for (auto& transaction : untold) {
        const std::string& id = transaction->transactionIdentifier;
        const auto failed = neverWritten.find(id);
        if (failed != neverWritten.end()) {
            // Its only record went with the dropped change: never on the disk, it is not taken.
            dropped.erase(id);
            failPayment(transaction, failed->second);
        } else if (written.count(id)) {
            // One finished meanwhile (the queue lists it no more) has had its finish written.
            if (std::find(m_transactions.begin(), m_transactions.end(), transaction) != m_transactions.end()) {
                told.push_back(std::move(transaction));
            }
        } else {
            m_untold.push_back(std::move(transaction));
        }
    }
    // The other changes dropped are made again by the next save.
    m_changed.insert(dropped.begin(), dropped.end());
    if (!told.empty()) {
        notify(told);
    }
}

void SKPaymentQueue::tellOnceWritten(const std::shared_ptr<SKPaymentTransaction>& transaction)
{
    m_untold.push_back(transaction);
    logCall("transaction " + transaction->transactionIdentifier +
            " is told once it is on the disk: another process holds the file's lock");
    postRetry();
}

void SKPaymentQueue::postRetry()
{
    // One retry a frame, however many payments wait.
    if (m_retryPosted) {
        return;
    }
    m_retryPosted = true;
    detail::later([] {
        if (SKPaymentQueue* queue = detail::g_queue) {
            queue->m_retryPosted = false;
            queue->retryUntold();
        }
    });
}

void SKPaymentQueue::retryUntold()
{
    // The kept changes are tried again as they are: a retry adds none (the frames' own retry
    // may have written or dropped them first).
    takeKeptOutcomes();
    if (!m_untold.empty()) {
        lyra::retryKeptChanges(storeDirectory() + kTransactionsFile);
        takeKeptOutcomes();
    }
    if (!m_untold.empty()) {
        // Tried at every frame, never waited for (said once, when kept).
        postRetry();
    }
}

void SKPaymentQueue::finishTransaction(const std::shared_ptr<SKPaymentTransaction>& transaction)
{
    if (!transaction) {
        return;
    }
    if (m_others.count(transaction->transactionIdentifier)) {
        logCall("finish " + transaction->transactionIdentifier +
                " refused: the transaction is another process's, for it to finish");
        return;
    }
    logCall("finish " + transaction->transactionIdentifier);
    m_changed.insert(transaction->transactionIdentifier);
    for (auto it = m_transactions.begin(); it != m_transactions.end(); ++it) {
        if (*it == transaction) {
            m_transactions.erase(it);
            break;
        }
    }
    save();
}

namespace {

// A transaction of the file's list; null for an entry no writer of ours made.
std::shared_ptr<SKPaymentTransaction> transactionOf(const Json::Value& entry)
{
    if (!entry.isObject() || !entry["id"].isString() || !entry["receipt"].isString()) {
        return nullptr;
    }
    auto transaction = std::make_shared<SKPaymentTransaction>();
    transaction->transactionIdentifier = entry["id"].asString();
    transaction->payment.productIdentifier = entry["product"].isString() ? entry["product"].asString() : "";
    transaction->payment.applicationUsername =
        entry["applicationUsername"].isString() ? entry["applicationUsername"].asString() : "";
    transaction->transactionState = entry["state"].isInt() && entry["state"].asInt() == 3
                                        ? SKPaymentTransactionState::Restored
                                        : SKPaymentTransactionState::Purchased;
    transaction->transactionReceipt = entry["receipt"].asString();
    return transaction;
}

// The whole entries of the "unfinished" list of a file that does not parse (cut short by a
// crash of an older writer, or damaged further on), and its counter when that is whole: each
// entry is an object of its own, parsed alone.
Json::Value salvagedTransactions(const std::string& bytes)
{
    Json::Value root(Json::objectValue);
    Json::Value list(Json::arrayValue);
    const size_t next = bytes.find("\"next\"");
    if (next != std::string::npos) {
        size_t at = bytes.find_first_not_of(" \t\r\n:", next + 6);
        const size_t end = at == std::string::npos ? at : bytes.find_first_not_of("0123456789", at);
        if (at != std::string::npos && end != std::string::npos && end > at && end - at < 18) {
            root["next"] = Json::Value::Int64(std::stoll(bytes.substr(at, end - at)));
        }
    }
    size_t at = bytes.find("\"unfinished\"");
    at = at == std::string::npos ? at : bytes.find('[', at);
    while (at != std::string::npos) {
        at = bytes.find_first_not_of(" \t\r\n,[", at);
        if (at == std::string::npos || bytes[at] != '{') {
            break;
        }
        // The object's end: its braces counted outside strings.
        int depth = 0;
        bool inString = false;
        size_t end = at;
        for (; end < bytes.size(); ++end) {
            const char c = bytes[end];
            if (inString) {
                if (c == '\\') {
                    ++end;
                } else if (c == '"') {
                    inString = false;
                }
            } else if (c == '"') {
                inString = true;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                break;
            }
        }
        if (end >= bytes.size()) {
            break;
        }
        Json::Value entry;
        try {
            if (Json::Reader().parse(bytes.substr(at, end + 1 - at), entry) && entry.isObject()) {
                list.append(entry);
            }
        } catch (const std::exception&) {
        }
        at = end + 1;
    }
    root["unfinished"] = list;
    return root;
}

enum class FileState
{
    READ,       // its entries, or none for no file
    UNREADABLE, // nothing known of what it holds
    KEPT_AS_IS, // does not parse and could not be kept aside: it must not be replaced
};

// The file's object read under its lock ("next" and the "unfinished" list; an empty object
// for no file). One that does not parse is said, kept aside under a name of its own, its whole
// entries read and the file made again from them, so that the damage is found (and kept)
// once. One that cannot be kept aside is said once and never replaced.
FileState readTransactions(const lyra::FileLock& lock, Json::Value& root, bool& damageSaid, std::string& why)
{
    root = Json::Value(Json::objectValue);
    std::string bytes;
    bool exists = false;
    if (!lock.read(bytes, exists, &why)) {
        return FileState::UNREADABLE;
    }
    if (!exists) {
        return FileState::READ;
    }
    Json::Value parsed;
    bool parses = false;
    try {
        parses = Json::Reader().parse(bytes, parsed) && parsed.isObject();
    } catch (const std::exception&) {
        parses = false;
    }
    if (parses) {
        root = parsed;
        return FileState::READ;
    }
    std::string aside;
    if (!lock.isHeld() || !lyra::keepDamagedCopy(lock.target(), bytes, aside, &why)) {
        if (!damageSaid) {
            logCall(std::string(kTransactionsFile) + " does not parse and cannot be kept aside (" +
                    (lock.isHeld() ? why : lock.failure()) + "): it is left as it is and not written");
            damageSaid = true;
        }
        why = "the file does not parse and could not be kept aside";
        return FileState::KEPT_AS_IS;
    }
    root = salvagedTransactions(bytes);
    const std::string name = aside.substr(aside.find_last_of('/') + 1);
    logCall(std::string(kTransactionsFile) + " does not parse: kept as " + name + ", " +
            std::to_string(root["unfinished"].size()) + " whole transaction(s) read from it");
    lock.replace(Json::StyledWriter().write(root), 0600);
    return FileState::READ;
}

bool parsesAsObject(const std::string& bytes, Json::Value& root)
{
    try {
        return Json::Reader().parse(bytes, root) && root.isObject();
    } catch (const std::exception&) {
        return false;
    }
}

// Keeps a file that does not parse aside, as readTransactions says, before it is read or
// changed: the change is run again on every read and write of the file and must only depend on
// the bytes it is given, so the copy (made once) is made here, under the lock. READ when the
// file parses now (or there is none).
FileState keepDamageAside(bool& damageSaid, std::string& why)
{
    const std::string path = storeDirectory() + kTransactionsFile;
    std::string bytes;
    bool exists = false;
    if (!lyra::readWholeFile(path, bytes, exists, &why)) {
        return FileState::UNREADABLE;
    }
    Json::Value root;
    if (!exists || parsesAsObject(bytes, root)) {
        return FileState::READ;
    }
    // Tried, never waited for: this runs in a frame. A file another process holds is left as it
    // is for now and kept aside at a later read.
    const lyra::FileLock lock = lyra::FileLock::tryLock(path);
    why = lock.failure();
    return readTransactions(lock, root, damageSaid, why);
}

// The file as this process sees it: read afresh (no lock: it is only ever replaced whole),
// with this process's changes that another process's lock held back applied.
FileState readSeen(Json::Value& root, bool& damageSaid, std::string& why)
{
    root = Json::Value(Json::objectValue);
    const FileState state = keepDamageAside(damageSaid, why);
    if (state != FileState::READ) {
        return state;
    }
    std::string bytes;
    bool exists = false;
    if (!lyra::readChangedFile(storeDirectory() + kTransactionsFile, bytes, exists, &why)) {
        return FileState::UNREADABLE;
    }
    // Damaged since it was looked at: its whole entries, as a change reads them.
    if (exists && !parsesAsObject(bytes, root)) {
        root = salvagedTransactions(bytes);
    }
    return FileState::READ;
}

bool counterOf(const Json::Value& root, long long& next)
{
    if (!root.isObject() || !root["next"].isInt64()) {
        return false;
    }
    next = root["next"].asInt64();
    return true;
}

unsigned long long randomSuffix()
{
    unsigned long long value = 0;
    if (::getrandom(&value, sizeof(value), GRND_NONBLOCK) == static_cast<ssize_t>(sizeof(value))) {
        return value;
    }
    // No entropy yet (early boot): the process and the moment, different in every process.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + now.tv_nsec) * 0x9e3779b97f4a7c15ull ^
           static_cast<unsigned long long>(::getpid());
}

// A process as an entry names its writer: the machine's boot, the process id and the moment
// the process started (in clock ticks since the boot), which no other process of that boot
// has with that id. Its owner lock aside, this is what proves the writer ended.
struct ProcessIdentity
{
    long long pid = 0;
    std::string start;
    std::string boot;
};

bool readSmallFile(const std::string& path, std::string& bytes, int& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bytes.clear();
    char buffer[1024];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof(buffer))) > 0 && bytes.size() < 16384) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    error = got < 0 ? errno : 0;
    ::close(fd);
    return got == 0;
}

bool bootIdentity(std::string& boot)
{
    int error = 0;
    if (!readSmallFile("/proc/sys/kernel/random/boot_id", boot, error)) {
        return false;
    }
    boot = kit_config::trim(boot);
    return !boot.empty();
}

enum class ProcessState
{
    RUNNING,
    ENDED,   // no such process, or one that ended and was not reaped yet
    UNKNOWN, // its state could not be read
};

// The start of a process (field 22 of its stat, after the name in parentheses, which may hold
// anything).
ProcessState processStart(long long pid, std::string& start)
{
    std::string stat;
    int error = 0;
    if (pid <= 0 || !readSmallFile("/proc/" + std::to_string(pid) + "/stat", stat, error)) {
        return pid <= 0 || error == ENOENT || error == ESRCH ? ProcessState::ENDED : ProcessState::UNKNOWN;
    }
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) {
        return ProcessState::UNKNOWN;
    }
    std::istringstream fields(stat.substr(name + 1));
    std::string state;
    fields >> state;
    // Fields 4 to 21, then the start.
    std::string field;
    for (int i = 4; i <= 22 && fields >> field; ++i) {
    }
    if (!fields || field.empty()) {
        return ProcessState::UNKNOWN;
    }
    start = field;
    return state == "Z" || state == "X" || state == "x" ? ProcessState::ENDED : ProcessState::RUNNING;
}

// This process's identity, read again in a forked copy (a process of its own).
const ProcessIdentity& thisProcess()
{
    static ProcessIdentity identity;
    static long long readFor = -1;
    const long long pid = ::getpid();
    if (readFor != pid) {
        readFor = pid;
        identity = ProcessIdentity();
        std::string start;
        std::string boot;
        if (processStart(pid, start) == ProcessState::RUNNING && bootIdentity(boot)) {
            identity.pid = pid;
            identity.start = start;
            identity.boot = boot;
        }
    }
    return identity;
}

// The writer an entry names; false for none (an older release's entry, or a process that
// could not read its own identity).
bool writerOf(const Json::Value& entry, ProcessIdentity& writer)
{
    const Json::Value& named = entry.isObject() ? entry["writer"] : Json::Value::nullSingleton();
    if (!named.isObject() || !named["pid"].isInt64() || !named["start"].isString() || !named["boot"].isString()) {
        return false;
    }
    writer.pid = named["pid"].asInt64();
    writer.start = named["start"].asString();
    writer.boot = named["boot"].asString();
    return true;
}

void nameWriter(Json::Value& entry)
{
    const ProcessIdentity& self = thisProcess();
    if (self.pid <= 0) {
        entry.removeMember("writer");
        return;
    }
    Json::Value writer(Json::objectValue);
    writer["pid"] = Json::Value::Int64(self.pid);
    writer["start"] = self.start;
    writer["boot"] = self.boot;
    entry["writer"] = writer;
}

bool writtenByThisProcess(const Json::Value& entry)
{
    ProcessIdentity writer;
    const ProcessIdentity& self = thisProcess();
    return self.pid > 0 && writerOf(entry, writer) && writer.pid == self.pid && writer.start == self.start &&
           writer.boot == self.boot;
}

Json::Value entryOf(const SKPaymentTransaction& transaction, const std::string& owner)
{
    Json::Value entry(Json::objectValue);
    entry["id"] = transaction.transactionIdentifier;
    if (!owner.empty()) {
        entry["owner"] = owner;
    }
    nameWriter(entry);
    if (!transaction.payment.applicationUsername.empty()) {
        entry["applicationUsername"] = transaction.payment.applicationUsername;
    }
    entry["product"] = transaction.payment.productIdentifier;
    entry["state"] = static_cast<int>(transaction.transactionState);
    entry["receipt"] = transaction.transactionReceipt;
    return entry;
}

// This process's changed transactions as they were at a save: each one's entry, or null for
// one that leaves the file (finished, failed, or still in the store's dialogs).
struct SavedChanges
{
    long long next = 1;
    std::vector<std::pair<std::string, Json::Value>> entries;
};

// The file's bytes changed by one save: the entries of the others stay as they are, this
// process's changed ones take their place (or leave), the new ones come last; the counter is
// never lowered. A file damaged since it was kept aside gives its whole entries.
void applySavedChanges(const SavedChanges& changes, std::string& bytes, bool& exists)
{
    Json::Value root(Json::objectValue);
    if (exists && !parsesAsObject(bytes, root)) {
        root = salvagedTransactions(bytes);
    }
    std::map<std::string, const Json::Value*> changed;
    for (const auto& [id, entry] : changes.entries) {
        changed[id] = &entry;
    }
    std::set<std::string> placed;
    Json::Value list(Json::arrayValue);
    const Json::Value& disk = root["unfinished"];
    if (disk.isArray()) {
        for (const Json::Value& entry : disk) {
            const std::string id = entry.isObject() && entry["id"].isString() ? entry["id"].asString() : "";
            const auto found = changed.find(id);
            if (found == changed.end()) {
                list.append(entry);
            } else if (!found->second->isNull() && placed.insert(id).second) {
                list.append(*found->second);
            }
        }
    }
    for (const auto& [id, entry] : changes.entries) {
        if (!entry.isNull() && placed.insert(id).second) {
            list.append(entry);
        }
    }
    long long next = changes.next;
    long long onDisk = 0;
    if (counterOf(root, onDisk)) {
        next = std::max(next, onDisk);
    }
    root["next"] = Json::Value::Int64(next);
    root["unfinished"] = list;
    bytes = Json::StyledWriter().write(root);
    exists = true;
}

constexpr size_t kOwnerNameLength = 16;
constexpr char kOwnerLockSuffix[] = ".lock";

// "<writable>/storekit/owners/": a lock file per process that holds unfinished transactions.
std::string ownersDirectory()
{
    const std::string dir = storeDirectory() + "owners/";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

bool isOwnerName(const std::string& name)
{
    return name.size() == kOwnerNameLength && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string ownerOf(const Json::Value& entry)
{
    return entry.isObject() && entry["owner"].isString() ? entry["owner"].asString() : "";
}

// A lock of the open file description on the whole file: the kernel lets go of it when the
// last descriptor of it closes, at the latest when the process dies, and no other close of the
// same file by the process lets go of it (as a process's own record lock would).
struct flock wholeFileLock()
{
    struct flock lock;
    std::memset(&lock, 0, sizeof(lock));
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

bool sameFile(int fd, const std::string& path)
{
    struct stat held;
    struct stat named;
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

enum class OwnerState
{
    ALIVE,
    ENDED,
    UNKNOWN, // neither can be proved: counts as alive
};

// Whether the writer an entry names still runs, proved from its process: same boot, and a
// process of its id that started when it did. An entry naming none (an older release's) has no
// writer that runs.
OwnerState writerState(const Json::Value& entry)
{
    ProcessIdentity writer;
    if (!writerOf(entry, writer)) {
        return OwnerState::ENDED;
    }
    std::string boot;
    if (!bootIdentity(boot)) {
        return OwnerState::UNKNOWN;
    }
    if (boot != writer.boot) {
        return OwnerState::ENDED;
    }
    std::string start;
    switch (processStart(writer.pid, start)) {
    case ProcessState::RUNNING:
        return start == writer.start ? OwnerState::ALIVE : OwnerState::ENDED;
    case ProcessState::ENDED:
        return OwnerState::ENDED;
    case ProcessState::UNKNOWN:
        break;
    }
    return OwnerState::UNKNOWN;
}

// Whether the owner of an entry still runs. Its lock answers when its file is there: the owner
// holds it from before any entry names it until it dies. Where no lock can answer (no file at
// its name, no owner named: a process that could have none), the writer the entry names does.
// Something else than a regular file at a lock's name (a FIFO, a directory, a symbolic link)
// is refused as the engine refuses such things at its files' names, said once: it holds no
// lock. Asked without taking the lock, so that two processes asking together both get the
// answer.
OwnerState ownerState(const Json::Value& entry, const std::string& mine, std::set<std::string>& refusedSaid)
{
    const std::string owner = ownerOf(entry);
    if (writtenByThisProcess(entry)) {
        // This very process wrote it, under an owner (or none) it no longer is: the queue
        // that wrote it has ended.
        return owner == mine ? OwnerState::ALIVE : OwnerState::ENDED;
    }
    if (isOwnerName(owner)) {
        const std::string name = owner + kOwnerLockSuffix;
        const std::string path = ownersDirectory() + name;
        struct stat named;
        if (::lstat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
            if (refusedSaid.insert(name).second) {
                logCall("refused the owner lock owners/" + name + ": " +
                        lyra::regular_file::kindOf(named.st_mode) +
                        " stands there, not a regular file; it holds no lock");
            }
        } else {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd >= 0) {
                struct stat info;
                struct flock probe = wholeFileLock();
                const bool answered =
                    ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fcntl(fd, F_OFD_GETLK, &probe) == 0;
                ::close(fd);
                if (answered) {
                    return probe.l_type == F_UNLCK ? OwnerState::ENDED : OwnerState::ALIVE;
                }
            }
        }
    }
    return writerState(entry);
}

// Removes the lock files of the owners that ended, each while holding its lock: never a running
// owner's, and a new owner's made and not locked yet is found gone by that owner, which makes
// another.
void removeEndedOwners(const std::string& mine)
{
    const std::string dir = ownersDirectory();
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.size() == kOwnerNameLength + std::strlen(kOwnerLockSuffix) &&
                name.compare(kOwnerNameLength, std::string::npos, kOwnerLockSuffix) == 0 &&
                isOwnerName(name.substr(0, kOwnerNameLength)) &&
                name.compare(0, kOwnerNameLength, mine) != 0) {
                names.push_back(name);
            }
        }
        ::closedir(listing);
    }
    for (const std::string& name : names) {
        const std::string path = dir + name;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat info;
        struct flock lock = wholeFileLock();
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 &&
            sameFile(fd, path)) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
}

} // namespace

void SKPaymentQueue::sayAtRisk(const std::string& why)
{
    if (m_atRiskSaid) {
        return;
    }
    m_atRiskSaid = true;
    if (thisProcess().pid <= 0) {
        logCall("no owner lock of this process (" + why +
                "), and its process cannot be named: its purchases are at risk: its unfinished transactions "
                "name no owner, and another process may take them over while it runs");
        return;
    }
    logCall("no owner lock of this process (" + why +
            "): its purchases are at risk: its unfinished transactions name it only by its process id and "
            "start, and a process that cannot see it running (another machine or container sharing the "
            "directory) may take them over");
}

bool SKPaymentQueue::takeOwnerLock(std::string& why)
{
    const std::string dir = ownersDirectory();
    for (int attempt = 0; attempt < 8; ++attempt) {
        char name[kOwnerNameLength + 1];
        std::snprintf(name, sizeof(name), "%016llx", randomSuffix());
        const std::string path = dir + name + kOwnerLockSuffix;
        pid_t keeper = 0;
        const int fd = lyra::lock_descriptors::openKept(
            [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); }, keeper);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            why = path + ": " + std::strerror(errno);
            return false;
        }
        struct flock lock = wholeFileLock();
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0 && sameFile(fd, path)) {
            m_ownerFd = fd;
            m_ownerKeeper = keeper;
            m_owner = name;
            removeEndedOwners(m_owner);
            return true;
        }
        // Taken for an ended owner's file and removed before it was locked: another name.
        lyra::lock_descriptors::release(fd, keeper);
    }
    why = "no file of its own could be made and locked in " + dir;
    return false;
}

bool SKPaymentQueue::keepOwnerLock()
{
    if (m_ownerFd < 0 || sameFile(m_ownerFd, ownersDirectory() + m_owner + kOwnerLockSuffix)) {
        return false;
    }
    // Removed from outside: another process would take this one for ended. A lock of a new
    // name, and this process's entries written again naming it.
    logCall("the owner lock " + m_owner + " was removed: taken again under a new name");
    lyra::lock_descriptors::release(m_ownerFd, m_ownerKeeper);
    m_ownerFd = -1;
    m_owner.clear();
    std::string why;
    if (!takeOwnerLock(why)) {
        sayAtRisk(why);
    }
    for (const auto& transaction : m_transactions) {
        const std::string& id = transaction->transactionIdentifier;
        if (m_onDisk.count(id) && !m_others.count(id)) {
            m_changed.insert(id);
        }
    }
    return true;
}

void SKPaymentQueue::takeOver(const std::set<std::string>& ended)
{
    const std::string path = storeDirectory() + kTransactionsFile;
    std::set<std::string> taken;
    {
        const lyra::FileLock lock = lyra::FileLock::tryLock(path);
        Json::Value root;
        std::string why = lock.failure();
        if (!lock.isHeld() || readTransactions(lock, root, m_damageSaid, why) != FileState::READ ||
            !root["unfinished"].isArray()) {
            return;
        }
        // Asked again under the lock: a process that took one over before names itself.
        for (Json::Value& entry : root["unfinished"]) {
            const std::string id = entry.isObject() && entry["id"].isString() ? entry["id"].asString() : "";
            const std::string owner = ownerOf(entry);
            if (ended.count(id) && (m_owner.empty() || owner != m_owner) &&
                ownerState(entry, m_owner, m_refusedSaid) == OwnerState::ENDED) {
                // A process with no lock of its own is named by its process alone.
                if (m_owner.empty()) {
                    entry.removeMember("owner");
                } else {
                    entry["owner"] = m_owner;
                }
                nameWriter(entry);
                taken.insert(id);
            }
        }
        if (taken.empty()) {
            return;
        }
        if (!lock.replace(Json::StyledWriter().write(root), 0600, &why)) {
            logCall(std::string(kTransactionsFile) + " could not be written: " + why);
            return;
        }
    }
    removeEndedOwners(m_owner);
    TransactionList handed;
    for (const auto& transaction : m_transactions) {
        if (taken.count(transaction->transactionIdentifier)) {
            m_others.erase(transaction->transactionIdentifier);
            handed.push_back(transaction);
        }
    }
    logCall(std::to_string(taken.size()) + " unfinished transaction(s) of a process that ended taken over");
    // Before the first observer, the first observer is given them with the others.
    if (m_deliveredLeftovers && !handed.empty()) {
        notify(handed);
    }
}

std::string SKPaymentQueue::handOutIdentifier()
{
    const std::string path = storeDirectory() + kTransactionsFile;
    std::string why;
    long long number = -1;
    {
        // Read and raised in one step under the lock, so that no two processes give one number.
        // Tried, never waited for (a purchase completes in a frame): while another process holds
        // it, the identifier is one of the form the counter never gives, below.
        const lyra::FileLock lock = lyra::FileLock::tryLock(path);
        Json::Value root;
        why = lock.failure();
        if (lock.isHeld() && readTransactions(lock, root, m_damageSaid, why) == FileState::READ) {
            long long onDisk = 0;
            if (counterOf(root, onDisk)) {
                m_nextIdentifier = std::max(m_nextIdentifier, onDisk);
            }
            root["next"] = Json::Value::Int64(m_nextIdentifier + 1);
            if (!root["unfinished"].isArray()) {
                root["unfinished"] = Json::Value(Json::arrayValue);
            }
            if (lock.replace(Json::StyledWriter().write(root), 0600, &why)) {
                number = m_nextIdentifier++;
            }
        }
    }
    if (number >= 0) {
        // A change of the file like any other: what is still to be written follows it.
        if (!m_changed.empty()) {
            save();
        } else if (lyra::hasKeptChanges(path)) {
            lyra::retryKeptChanges(path);
            takeKeptOutcomes();
        }
        return "T" + std::to_string(number);
    }
    // What the others gave is not known: a number of the counter could be theirs too, and a
    // later write would let one transaction take the other's place.
    char suffix[17];
    std::snprintf(suffix, sizeof(suffix), "%016llx", randomSuffix());
    const std::string identifier = "T" + std::to_string(m_nextIdentifier) + "-" + suffix;
    logCall(std::string(kTransactionsFile) + " could not be read and changed (" + why + "): " + identifier +
            " given, a form its counter never gives");
    return identifier;
}

SKPaymentQueue::SaveOutcome SKPaymentQueue::save(std::string* failure)
{
    keepOwnerLock();
    // What became of the changes kept before: those dropped are made again by this one.
    takeKeptOutcomes();
    std::string why;
    if (keepDamageAside(m_damageSaid, why) == FileState::KEPT_AS_IS) {
        // The changes stay to be written by a save that finds the file kept aside.
        logCall(std::string(kTransactionsFile) + " could not be written: " + why);
        if (failure) {
            *failure = why;
        }
        return SaveOutcome::FAILED;
    }
    // A snapshot: the change is applied to the file as it is whenever it is written, and the
    // transactions may change meanwhile (each later change is a save of its own, after it).
    SavedChanges changes;
    changes.next = m_nextIdentifier;
    // A payment still in the store's dialogs is gone with the process, as on the device.
    for (const auto& transaction : m_transactions) {
        if (m_changed.count(transaction->transactionIdentifier) &&
            (transaction->transactionState == SKPaymentTransactionState::Purchased ||
             transaction->transactionState == SKPaymentTransactionState::Restored)) {
            changes.entries.emplace_back(transaction->transactionIdentifier, entryOf(*transaction, m_owner));
        }
    }
    for (const std::string& id : m_changed) {
        if (std::none_of(changes.entries.begin(), changes.entries.end(),
                         [&id](const auto& entry) { return entry.first == id; })) {
            changes.entries.emplace_back(id, Json::Value());
        }
    }
    const auto edit = [changes](std::string& bytes, bool& exists) { applySavedChanges(changes, bytes, exists); };
    const std::string path = storeDirectory() + kTransactionsFile;
    // Counted as the transactions it changes; a purchase is named, for an end that cannot write
    // it to say which.
    lyra::ChangeNote note;
    note.changes = changes.entries.size();
    for (const auto& [id, entry] : changes.entries) {
        if (!entry.isNull()) {
            note.names.push_back("the purchase " + id + " of " + entry["product"].asString());
        }
    }
    bool kept = false;
    lyra::KeptTicket ticket;
    const bool written = lyra::changeFile(path, edit, lyra::EditReads::CONTENTS, 0600, &why, &kept, note, &ticket);
    if (kept) {
        m_heldBack.push_back({ticket, m_changed});
    } else if (!written) {
        // Replaced whole through a temporary of its own: a failed write (or a kill) keeps the
        // last saved list. The changes kept before are dropped with this one: this one's stay
        // to be written by the next save, as the others' do.
        logCall(std::string(kTransactionsFile) + " could not be written: " + why);
        takeKeptOutcomes();
        refresh();
        if (failure) {
            *failure = why;
        }
        return SaveOutcome::FAILED;
    }
    m_changed.clear();
    if (kept) {
        logCall(std::string(kTransactionsFile) + " could not be written, the change is kept for a later write: " + why);
    }
    refresh();
    return written ? SaveOutcome::WRITTEN : SaveOutcome::KEPT;
}

void SKPaymentQueue::load()
{
    Json::Value root;
    std::string why;
    if (readSeen(root, m_damageSaid, why) == FileState::UNREADABLE) {
        logCall(std::string(kTransactionsFile) + " cannot be read: " + why);
        return;
    }
    long long onDisk = 0;
    if (counterOf(root, onDisk)) {
        m_nextIdentifier = onDisk;
    }
    merge(root["unfinished"]);
}

void SKPaymentQueue::refresh()
{
    if (keepOwnerLock()) {
        // Reads the file afresh once written.
        save();
        return;
    }
    Json::Value root;
    std::string why;
    if (readSeen(root, m_damageSaid, why) != FileState::READ) {
        return;
    }
    long long onDisk = 0;
    if (counterOf(root, onDisk)) {
        m_nextIdentifier = std::max(m_nextIdentifier, onDisk);
    }
    merge(root["unfinished"]);
}

const TransactionList& SKPaymentQueue::transactions()
{
    refresh();
    return m_transactions;
}

void SKPaymentQueue::merge(const Json::Value& list)
{
    std::set<std::string> listed;
    TransactionList added;
    std::set<std::string> others;
    std::set<std::string> ended;
    // Each owner (lock and writer) is asked once.
    std::map<std::string, OwnerState> owners;
    if (list.isArray()) {
        for (const Json::Value& entry : list) {
            std::shared_ptr<SKPaymentTransaction> transaction = transactionOf(entry);
            if (!transaction || !listed.insert(transaction->transactionIdentifier).second) {
                continue;
            }
            const std::string& id = transaction->transactionIdentifier;
            const bool known =
                std::any_of(m_transactions.begin(), m_transactions.end(),
                            [&id](const auto& mine) { return mine->transactionIdentifier == id; });
            // This process's: one it made or took over, or one it changed and has not written.
            // One naming no owner lock and this very process as its writer: written by this
            // process, which has no lock of its own.
            const std::string owner = ownerOf(entry);
            const bool mine = m_changed.count(id) || (!m_owner.empty() && owner == m_owner) ||
                              (known && !m_others.count(id)) || (owner == m_owner && writtenByThisProcess(entry));
            if (!mine) {
                const Json::Value& writer = entry["writer"];
                const std::string key = owner + "|" + (writer.isObject() ? Json::FastWriter().write(writer) : "");
                auto state = owners.find(key);
                if (state == owners.end()) {
                    state = owners.emplace(key, ownerState(entry, m_owner, m_refusedSaid)).first;
                }
                others.insert(id);
                if (state->second == OwnerState::ENDED) {
                    ended.insert(id);
                }
            }
            // One this process finished or changed and has not written yet is its own to write.
            if (!known && !m_changed.count(id)) {
                added.push_back(std::move(transaction));
            }
        }
    }
    // Taken out first and let go of after: the list is not walked while anything goes.
    TransactionList finishedElsewhere;
    TransactionList kept;
    for (auto& transaction : m_transactions) {
        const std::string& id = transaction->transactionIdentifier;
        if (m_onDisk.count(id) && !listed.count(id) && !m_changed.count(id)) {
            finishedElsewhere.push_back(std::move(transaction));
        } else {
            kept.push_back(std::move(transaction));
        }
    }
    // The other processes' come before this process's own that the file does not hold yet
    // (a payment still in the store's dialogs): they were written first.
    auto ownNotWritten = std::find_if(kept.begin(), kept.end(), [&listed](const auto& transaction) {
        return !listed.count(transaction->transactionIdentifier);
    });
    kept.insert(ownNotWritten, added.begin(), added.end());
    m_transactions.swap(kept);
    m_onDisk = std::move(listed);
    if (!added.empty() || !finishedElsewhere.empty()) {
        logCall(std::to_string(added.size()) + " transaction(s) of another process listed, " +
                std::to_string(finishedElsewhere.size()) + " finished by another process left out");
    }
    m_others = std::move(others);
    if (!ended.empty()) {
        takeOver(ended);
    }
}

} // namespace store_kit
