// Our stand-in for the device's store: products, a payment queue that turns payments into
// transactions with receipts, and the callbacks the purchase code observes.
//
// What it does is set by "storekit/storekit.conf" in the writable directory, read at every
// call ("key = value" lines, '#' starts a comment):
//     payments = enabled | disabled        what canMakePayments answers
//     outcome = succeed | fail | cancel | restore
//                                          what the next payments end in
//     product = IDENTIFIER PRICE [TITLE]   a product the store knows (repeatable); without
//                                          any, the store knows "lyra.gold.60" (6) and
//                                          "lyra.gold.300" (30)
// Transactions that are purchased but not yet finished are kept in
// "storekit/transactions.json" and delivered again to the first observer of the next run, as
// the device's store does after the game was killed. Other processes of the client share the
// file: each changes only its own entries, under the file's lock, and a change made while
// another process holds the lock is kept and written later (platform/KeptFileChanges.h).
//
// An unfinished transaction belongs to the process that made it for as long as that process
// lives: only its owner is given it and may finish it; the others list it. Each entry names
// its owner, and each process holds a lock of its own, "storekit/owners/<owner>.lock" (an
// open file description lock: the kernel lets go of it when the process dies; a process id
// could be a later process's), from its queue's start to its end. Each entry also names its
// writer's process (boot, process id and start time): where no lock answers (a process that
// could have none, its "owners" directory not writable, or no lock file at the name), the
// writer is taken for alive while a process of that id and start runs. Something else than a
// regular file at a lock's name holds no lock. A transaction whose owner is proved ended (or an
// entry naming neither, as an older release wrote them) is taken over by the first process
// that looks, under the file's lock, by naming itself its owner: only that process is given
// it. The lock files of ended processes are removed at the next start. Every call is logged
// ("[store] ...", and one line each in "storekit/storekit.log").
//
// A completed payment is told to the observers once it is on the disk: one whose write
// another process's lock held back is told after a later frame's write, and a payment whose
// record cannot be written for another reason (a read-only or full storage) fails, said in a
// line: the player is not charged. A purchase held back when the run ends is named among what
// the end could not write.
//
// Callbacks come from the scheduler, on a later main-loop tick than the call that caused them.
// Main thread only.
#pragma once

#include "platform/KeptFileChanges.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace Json {
class Value;
}

namespace store_kit {

struct SKProduct
{
    std::string productIdentifier;
    double price = 0.0;
    std::string localizedTitle;
    // The locale the price is given in.
    std::string priceLocale = "zh_CN@currency=CNY";
};

struct SKProductsResponse
{
    std::vector<SKProduct> products;
    std::vector<std::string> invalidProductIdentifiers;
};

class SKProductsRequest;

class SKProductsRequestDelegate
{
public:
    virtual ~SKProductsRequestDelegate() = default;
    virtual void productsRequestDidReceiveResponse(SKProductsRequest* request, const SKProductsResponse& response) = 0;
};

class SKProductsRequest : public std::enable_shared_from_this<SKProductsRequest>
{
public:
    static std::shared_ptr<SKProductsRequest> initWithProductIdentifiers(const std::set<std::string>& identifiers);
    const std::set<std::string>& productIdentifiers() const { return m_identifiers; }
    // The delegate must outlive the request or be cleared first (cancel).
    void setDelegate(SKProductsRequestDelegate* delegate) { m_delegate = delegate; }
    void start();
    void cancel();

private:
    std::set<std::string> m_identifiers;
    SKProductsRequestDelegate* m_delegate = nullptr;
    bool m_cancelled = false;
};

enum class SKPaymentTransactionState
{
    Purchasing = 0,
    Purchased = 1,
    Failed = 2,
    Restored = 3,
};

struct SKPayment
{
    SKPayment() = default;
    SKPayment(std::string identifier, int count, std::string username = std::string())
        : productIdentifier(std::move(identifier)), quantity(count), applicationUsername(std::move(username))
    {
    }
    static SKPayment paymentWithProduct(const SKProduct& product);
    std::string productIdentifier;
    int quantity = 1;
    // The game's own text kept with the payment (the order it pays for): its transaction
    // carries it, also when a later run is given the transaction again.
    std::string applicationUsername;
};

struct SKPaymentTransaction
{
    std::string transactionIdentifier;
    SKPayment payment;
    SKPaymentTransactionState transactionState = SKPaymentTransactionState::Purchasing;
    // The receipt's bytes (purchased and restored transactions).
    std::string transactionReceipt;
    // "" or, for failed transactions, "cancelled" or "failed".
    std::string error;
};

using TransactionList = std::vector<std::shared_ptr<SKPaymentTransaction>>;

class SKPaymentQueue;

class SKPaymentTransactionObserver
{
public:
    virtual ~SKPaymentTransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(SKPaymentQueue* queue, const TransactionList& transactions) = 0;
};

class SKPaymentQueue
{
public:
    static SKPaymentQueue* defaultQueue();
    static bool canMakePayments();

    // The first observer of a run also receives the transactions a previous run left
    // unfinished.
    void addTransactionObserver(SKPaymentTransactionObserver* observer);
    void removeTransactionObserver(SKPaymentTransactionObserver* observer);
    void addPayment(const SKPayment& payment);
    // Another live process's transaction is not finished here (its owner finishes it): a line
    // says so.
    void finishTransaction(const std::shared_ptr<SKPaymentTransaction>& transaction);
    // The transactions not finished yet: the file is read afresh first, so that those another
    // process of the client added since are among them and those it finished are not, and
    // those of a process that ended are taken over (and given to the observers).
    const TransactionList& transactions();

    // The queue of a new run: what is in memory is dropped, the writable directory stays.
    static void resetForTesting();

private:
    enum class SaveOutcome
    {
        WRITTEN, // on the disk
        KEPT,    // another process holds the file's lock: kept in memory for a later write
        FAILED,  // not written, for a reason waiting does not mend (said)
    };

    SKPaymentQueue();
    ~SKPaymentQueue();
    void notify(const TransactionList& list);
    // A completed payment whose save was kept: the observers are told of it once a later
    // frame's write has put it on the disk (tried at every frame, never waiting for the lock),
    // so that no kill loses a purchase the game was told of; if its kept change is dropped
    // instead (a failure that is not a busy lock), the payment fails.
    void tellOnceWritten(const std::shared_ptr<SKPaymentTransaction>& transaction);
    // Tries the kept changes again, adding none, and takes in what became of them.
    void retryUntold();
    void postRetry();
    // A completed payment whose record could not be written: it fails (said, and told), and
    // the player is not charged.
    void failPayment(const std::shared_ptr<SKPaymentTransaction>& transaction, const std::string& why);
    // What became of the changes kept for a later write: the untold payments among those
    // written are told, those never written fail, and the other changes dropped are made
    // again by the next save.
    void takeKeptOutcomes();
    // Takes this process's owner lock under a name no process has used; false when none can
    // be made (its transactions then name no owner, only its process).
    bool takeOwnerLock(std::string& why);
    // Says once that this process has no owner lock and what that risks.
    void sayAtRisk(const std::string& why);
    // Takes the owner lock again under a new name when its file was removed from outside (the
    // others would take this process for ended), and marks this process's entries to be
    // written naming it: true when it did (at every look at the file and every write).
    bool keepOwnerLock();
    // Names this process the owner of those of `ended` (identifiers of transactions listed as
    // another process's) whose owner has ended, under the file's lock and without waiting for
    // it (the next look tries again), and gives them to the observers once the first was told.
    void takeOver(const std::set<std::string>& ended);
    // An identifier no process has given: the file's counter, read and raised in one step
    // under its lock; when that cannot be done, the counter as this process knows it with a
    // random suffix, a form the counter never gives.
    std::string handOutIdentifier();
    // Changes the file as read afresh under its lock by this process's changes since its last
    // save, and takes in the others'. A change made while another process holds the lock is
    // kept and written later, in order, as every kept file's (platform/KeptFileChanges.h).
    // FAILED says why in `failure`.
    SaveOutcome save(std::string* failure = nullptr);
    void load();
    // Reads the file afresh, with this process's kept changes applied, and merges it in.
    void refresh();
    // Takes in the transactions of the file's list ("unfinished") that another process added
    // (into the list only: the process that owns them tells its own observers), and drops
    // those this process read there before and another process finished since; this
    // process's own changes not written yet stay as they are. Those whose owner has ended are
    // taken over.
    void merge(const Json::Value& list);

    std::vector<SKPaymentTransactionObserver*> m_observers;
    TransactionList m_transactions;
    // The identifiers of the transactions changed or finished since the last save that wrote
    // them or kept them for a later write: the only ones a save changes on the disk (another
    // process keeps its own).
    std::set<std::string> m_changed;
    // The saves kept for a later write (another process held the lock), each with the ticket
    // that tells what became of it and the identifiers it changed, until written or dropped.
    struct HeldBack
    {
        lyra::KeptTicket ticket;
        std::set<std::string> ids;
    };
    std::vector<HeldBack> m_heldBack;
    // The identifiers the file listed, with this process's kept changes, when last read.
    std::set<std::string> m_onDisk;
    // The identifiers of the listed transactions that belong to another process (alive, or
    // ended and not taken over yet): neither told nor finished here.
    std::set<std::string> m_others;
    // This process's owner name (empty: none could be had) and the lock it holds on its file.
    std::string m_owner;
    int m_ownerFd = -1;
    // Completed payments not told yet: their save was kept (tellOnceWritten).
    TransactionList m_untold;
    // The owner lock names refused as no regular file, said once each.
    std::set<std::string> m_refusedSaid;
    bool m_atRiskSaid = false;
    bool m_retryPosted = false; // a retryUntold is due at the next frame
    pid_t m_ownerKeeper = 0; // the process whose lock it is: a forked copy holds none of it
    bool m_deliveredLeftovers = false;
    bool m_damageSaid = false;
    long long m_nextIdentifier = 1;
};

// The configuration as read now (for tests and the log).
std::vector<SKProduct> knownProducts();
std::string configuredOutcome();
// "<writable>/storekit/".
std::string storeDirectory();
void logCall(const std::string& line);

} // namespace store_kit
