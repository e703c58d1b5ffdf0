// Purchases through our store stand-in and receipt verification against the local payment
// server: the purchase context in the user defaults, the signed POST body, the receipt kept
// until the server has it, transactions a killed run left unfinished, and the store's
// failures (payments disabled, unknown product, failed, cancelled and restored payments).
#include "AccountTestSupport.h"

#include "crypto/MD5.h"
#include "game/Interface/StoreKit.h"
#include "network/CHttpAppPay.h"
#include "network/InAppPurchaseManager.h"
#include "network/SigningKey.h"
#include "common/HangWatchdog.h"
#include "common/SecondProcess.h"
#include "common/StoppedLockHolder.h"
#include "platform/FileReplace.h"
#include "platform/KeptFileChanges.h"
#include "platform/linux/FileUtilsLinux.h"

#include <dirent.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace game::test;

namespace {

class PurchaseTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        store_kit::SKPaymentQueue::resetForTesting();
        InAppPurchaseManager::resetForTesting();
        runLua("function G_Get_AppID() return 'APP1' end\n"
               "stopWhenWait = false\n"
               "function G_GetIsStopLoadingWhenWaitAppStore() return stopWhenWait end\n"
               "errtexts[5] = 'pay refused'\n"
               "client = CHttpLoginAndRegist:GetLARObj()\nclient:initAddress()\n"
               "client:Regist('buyer', 'pw')");
        drain();
        uid = CHttpLoginAndRegist::GetLARObj()->GetUID();
        ASSERT_FALSE(uid.empty());
        runLua("calls = {}");
        server->clear();
    }
    void TearDown() override
    {
        lyra::file_replace_detail::setLongestLockWait(-1);
        InAppPurchaseManager::resetForTesting();
        store_kit::SKPaymentQueue::resetForTesting();
        AccountTest::TearDown();
    }
    void configure(const std::string& text)
    {
        std::ofstream(store_kit::storeDirectory() + "storekit.conf") << text;
    }
    std::string userDefault(const char* key) { return lyra::UserDefault::getInstance()->getStringForKey(key); }
    std::vector<AccountServer::Request> posts()
    {
        std::vector<AccountServer::Request> out;
        for (const auto& request : server->requests()) {
            if (request.method == "POST") {
                out.push_back(request);
            }
        }
        return out;
    }
    std::string storeLog() { return lyra::test::readFile(store_kit::storeDirectory() + "storekit.log"); }
    // Runs the main loop until the store has no transaction left and every reply is in.
    void settle()
    {
        pumpUntil([] {
            return store_kit::SKPaymentQueue::defaultQueue()->transactions().empty();
        });
        pumpUntil([] { return false; }, 0.1);
        drain();
    }

    std::map<std::string, std::string> buyAfterALeftOverRun(bool serverDown);
    void expectEachSentUnderItsOwnOrder(const std::map<std::string, std::string>& orders);

    std::string uid;
};

TEST_F(PurchaseTest, PurchaseWritesItsContextSendsTheSignedReceiptAndTheServerKeepsIt)
{
    CCrossPlatform::StartLoading();
    CCrossPlatform::TopUpAppStore("A1", "lyra.gold.60", "S1");
    EXPECT_EQ("A1", userDefault("iap_last_serial"));
    EXPECT_EQ("S1", userDefault("iap_last_servername"));
    EXPECT_EQ(uid, userDefault("iap_last_uid"));
    EXPECT_EQ(account_signing::kSigningKey, userDefault("iap_last_verifystr"));
    settle();
    EXPECT_NE(std::string::npos, storeLog().find("products request for lyra.gold.60\n")) << storeLog();
    const auto sent = posts();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("/pay", sent[0].path);
    const auto fields = sent[0].fields();
    EXPECT_EQ("APP1", fields.at("appid"));
    EXPECT_EQ("A1", fields.at("ordersn"));
    EXPECT_EQ("S1", fields.at("server"));
    EXPECT_EQ(uid, fields.at("user"));
    EXPECT_EQ("0", fields.at("sandbox"));
    EXPECT_EQ(MD5("APP1A1S1" + uid + account_signing::kSigningKey).md5(), fields.at("key"));
    EXPECT_EQ(0u, sent[0].body.find("receipt=" + fields.at("receipt") + "&appid="));
    EXPECT_GT(fields.at("receipt").size(), 40u);
    // Told at once; the overlay stays while the store's dialogs run, and goes with the purchase.
    EXPECT_EQ("showmasklayer(),msg_confirm_dialog(S:app_pay_notice),removemasklayer()", recorded());
    // Accepted: the stored copy is no longer needed.
    EXPECT_EQ("", userDefault("iap_last_receipt"));
    EXPECT_NE(std::string::npos, storeLog().find("finish T1")) << storeLog();

    // A purchased transaction with no purchase in progress is only stored; the log says so
    // without the receipt, which would let its reader claim the purchase.
    runLua("calls = {}");
    std::mutex logMutex;
    std::string logged;
    lyra::setLogSink([&](const char* line) {
        std::lock_guard<std::mutex> lock(logMutex);
        logged += line;
        logged += '\n';
    });
    store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.300", 1});
    settle();
    lyra::setLogSink(nullptr);
    EXPECT_EQ(1u, posts().size());
    EXPECT_EQ("msg_confirm_dialog(S:app_pay_notice)", recorded());
    const std::string stored = userDefault("iap_last_receipt");
    ASSERT_GT(stored.size(), 40u);
    EXPECT_EQ(std::string::npos, logged.find(stored.substr(0, 16))) << logged;
    EXPECT_NE(std::string::npos, logged.find("b64NsReceipt:***\n")) << logged;
    EXPECT_NE(std::string::npos, lyra::test::readFile(store_kit::storeDirectory() + "transactions.json").find("\"unfinished\" : []"));

    // The scripts send it again with the stored values; the server credits it once.
    CCrossPlatform::RestorAppPayRequest(userDefault("iap_last_serial"), userDefault("iap_last_servername"),
                                        userDefault("iap_last_uid"), userDefault("iap_last_verifystr"), stored);
    drain();
    EXPECT_EQ("", userDefault("iap_last_receipt"));
    lyra::UserDefault::getInstance()->setStringForKey("iap_last_receipt", stored);
    CCrossPlatform::RestorAppPayRequest("A1", "S1", uid, account_signing::kSigningKey, stored);
    drain();
    // 100201: credited before, which is as good as accepted.
    EXPECT_EQ("", userDefault("iap_last_receipt"));
    EXPECT_EQ("msg_confirm_dialog(S:app_pay_notice)", recorded());
}

TEST_F(PurchaseTest, ReceiptStaysStoredWhileThePaymentServerDoesNotTakeIt)
{
    struct Case
    {
        const char* behaviour;
        const char* expected;
        bool kept;
    } cases[] = {
        {"close", "", true},
        {"empty", "", true},
        {"cut", "", true},
        {"reply:{\"errorcode\":5}", "msg_confirm_dialog(pay refused)", true},
        {"reply:{\"errorcode\":9}", "", true},
        {"notjson", "", true},
        {"reply:{\"errorcode\":\"1\"}", "", true},
        {"reply:{\"errorcode\":100201}", "", false},
    };
    int serial = 0;
    for (const Case& c : cases) {
        runLua("calls = {}");
        server->next(c.behaviour);
        CCrossPlatform::TopUpAppStore("B" + std::to_string(++serial), "lyra.gold.60", "S2");
        settle();
        EXPECT_EQ(std::string("msg_confirm_dialog(S:app_pay_notice)") + (*c.expected ? "," : "") + c.expected,
                  recorded())
            << c.behaviour;
        EXPECT_EQ(c.kept, !userDefault("iap_last_receipt").empty()) << c.behaviour;
    }
    // Not reachable at all.
    runLua("calls = {}\ncfg.payaddres = 'http://127.0.0.1:1/pay'");
    CCrossPlatform::TopUpAppStore("B99", "lyra.gold.60", "S2");
    settle();
    EXPECT_FALSE(userDefault("iap_last_receipt").empty());
    EXPECT_EQ("B99", userDefault("iap_last_serial"));
}

TEST_F(PurchaseTest, TransactionLeftUnfinishedByAKilledRunIsDeliveredAtTheNextStart)
{
    // Also where no process can have an owner lock (something stands where their directory
    // goes): nothing then tells who runs, and the next start is given what it finds.
    const std::string owners = store_kit::storeDirectory() + "owners";
    for (const bool ownersBlocked : {false, true}) {
        SCOPED_TRACE(ownersBlocked ? "no owner locks" : "owner locks");
        ::unlink((store_kit::storeDirectory() + "transactions.json").c_str());
        store_kit::SKPaymentQueue::resetForTesting();
        InAppPurchaseManager::resetForTesting();
        if (ownersBlocked) {
            std::filesystem::remove_all(owners);
            lyra::test::writeFile(owners, "");
        }
        runLua("calls = {}");
        // A run that paid and was killed before anyone observed the queue.
        store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
        ASSERT_TRUE(pumpUntil([this] {
            return lyra::test::readFile(store_kit::storeDirectory() + "transactions.json").find("\"T1\"") !=
                   std::string::npos;
        }));
        const std::string left = lyra::test::readFile(store_kit::storeDirectory() + "transactions.json");
        store_kit::SKPaymentQueue::resetForTesting();

        // The next run: the manager observes the queue and gets the transaction again.
        InAppPurchaseManager::GetPurchaseMan();
        settle();
        const std::string stored = userDefault("iap_last_receipt");
        ASSERT_FALSE(stored.empty());
        // The receipt the killed run was given, kept whole.
        Json::Value state;
        ASSERT_TRUE(Json::Reader().parse(left, state));
        EXPECT_EQ(iapBase64(state["unfinished"][0]["receipt"].asString()), stored);
        EXPECT_TRUE(posts().empty());
        EXPECT_EQ("msg_confirm_dialog(S:app_pay_notice)", recorded());
        EXPECT_NE(std::string::npos, storeLog().find("delivering 1 unfinished transaction(s)")) << storeLog();
        EXPECT_NE(std::string::npos, storeLog().find("finish T1")) << storeLog();
        EXPECT_EQ(ownersBlocked, storeLog().find("no owner lock of this process") != std::string::npos);
        // Finished now: a third run gets nothing.
        store_kit::SKPaymentQueue::resetForTesting();
        InAppPurchaseManager::resetForTesting();
        InAppPurchaseManager::GetPurchaseMan();
        EXPECT_TRUE(store_kit::SKPaymentQueue::defaultQueue()->transactions().empty());
        ::unlink((store_kit::storeDirectory() + "storekit.log").c_str());
    }
    ::unlink(owners.c_str());
}

TEST_F(PurchaseTest, StoreRefusalsEndThePurchaseWithoutAReceipt)
{
    struct Case
    {
        const char* config;
        const char* product;
        const char* expected;
        const char* log;
    } cases[] = {
        {"payments = disabled\n", "lyra.gold.60",
         "msg_confirm_dialog(您已禁止应用内支付，暂时无法完成购买，请在手机系统设置中开启),removemasklayer()",
         "canMakePayments: no"},
        {"", "no.such.product", "removemasklayer()", "0 product(s), 1 unknown"},
        {"outcome = fail\n", "lyra.gold.60", "removemasklayer()", "failed (failed)"},
        {"outcome = cancel\n", "lyra.gold.60", "removemasklayer()", "failed (cancelled)"},
        {"outcome = restore\n", "lyra.gold.60", "removemasklayer()", "restored"},
        {"product = p9 12.5 Custom pack\n", "p9", "msg_confirm_dialog(S:app_pay_notice),removemasklayer()", "purchased"},
        // Two products in the response: the first is paid for.
        {"product = dup 1 First\nproduct = dup 2 Second\n", "dup",
         "msg_confirm_dialog(S:app_pay_notice),removemasklayer()", "2 product(s), 0 unknown"},
    };
    for (const Case& c : cases) {
        configure(c.config);
        lyra::UserDefault::getInstance()->setStringForKey("iap_last_receipt", "");
        runLua("calls = {}");
        CCrossPlatform::StartLoading();
        CCrossPlatform::TopUpAppStore("C1", c.product, "S3");
        settle();
        EXPECT_EQ(std::string("showmasklayer(),") + c.expected, recorded()) << c.config << c.product;
        EXPECT_NE(std::string::npos, storeLog().find(c.log)) << c.config;
        const bool purchased = std::string(c.log) == "purchased" || std::string(c.product) == "dup";
        EXPECT_EQ(purchased, !posts().empty()) << c.config;
        if (std::string(c.product) == "dup") {
            const std::string log = storeLog();
            EXPECT_EQ(log.find("payment added for dup"), log.rfind("payment added for dup")) << log;
        }
        server->clear();
        CCrossPlatform::StopLoading();
    }
}

TEST_F(PurchaseTest, ReceiptsAreStandardBase64)
{
    EXPECT_EQ("", iapBase64(""));
    EXPECT_EQ("Zg==", iapBase64("f"));
    EXPECT_EQ("Zm8=", iapBase64("fo"));
    EXPECT_EQ("Zm9v", iapBase64("foo"));
    EXPECT_EQ("AP/+", iapBase64(std::string("\0\xff\xfe", 3)));
}

} // namespace

namespace {

// The names in the store's directory that start with `prefix`.
std::vector<std::string> storeFilesStartingWith(const std::string& prefix)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(store_kit::storeDirectory().c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::string(entry->d_name).rfind(prefix, 0) == 0) {
                names.push_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

bool paidAndSaved()
{
    const auto& list = store_kit::SKPaymentQueue::defaultQueue()->transactions();
    return !list.empty() && list.back()->transactionState == store_kit::SKPaymentTransactionState::Purchased;
}

} // namespace

TEST_F(PurchaseTest, TwoProcessesPayingTogetherKeepEachOthersTransactions)
{
    // A second window, started with this one (both read the file before either pays), pays
    // first; this one pays after it, while the other still runs.
    store_kit::SKPaymentQueue::defaultQueue();
    lyra::test::SecondProcess other([](lyra::test::SecondProcess& self) {
        store_kit::SKPaymentQueue::resetForTesting();
        store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
        self.say(pumpUntil(paidAndSaved) ? 'p' : 'x');
        self.hear();
    });
    ASSERT_EQ(other.hear(), 'p');
    store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
    ASSERT_TRUE(pumpUntil(paidAndSaved));

    Json::Value state;
    ASSERT_TRUE(Json::Reader().parse(lyra::test::readFile(store_kit::storeDirectory() + "transactions.json"), state));
    const Json::Value& list = state["unfinished"];
    ASSERT_EQ(list.size(), 2u) << state;
    EXPECT_NE(list[0]["id"], list[1]["id"]) << "each has an identifier of its own";
    const std::string mine = store_kit::SKPaymentQueue::defaultQueue()->transactions().back()->transactionIdentifier;
    EXPECT_TRUE(list[0]["id"].asString() == mine || list[1]["id"].asString() == mine) << state;

    // Finishing its own leaves the other's.
    store_kit::SKPaymentQueue::defaultQueue()->finishTransaction(
        store_kit::SKPaymentQueue::defaultQueue()->transactions().back());
    ASSERT_TRUE(Json::Reader().parse(lyra::test::readFile(store_kit::storeDirectory() + "transactions.json"), state));
    ASSERT_EQ(state["unfinished"].size(), 1u) << state;
    EXPECT_NE(state["unfinished"][0]["id"].asString(), mine);
    other.say('e');
    EXPECT_EQ(other.wait(), 0);
}

// Two processes running together each see the other's transactions when the queue is asked,
// without a restart: what the other added is listed, what it finished is not, and finishing
// one's own neither brings back nor drops the other's.
TEST_F(PurchaseTest, EachProcessSeesTheOthersTransactionsWhenTheQueueIsAsked)
{
    store_kit::SKPaymentQueue* queue = store_kit::SKPaymentQueue::defaultQueue();
    queue->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
    ASSERT_TRUE(pumpUntil(paidAndSaved));
    const std::string mine = queue->transactions().back()->transactionIdentifier;
    auto identifiers = [](const store_kit::TransactionList& list) {
        std::string ids;
        for (const auto& transaction : list) {
            ids += transaction->transactionIdentifier + " ";
        }
        return ids;
    };
    lyra::test::SecondProcess other([&](lyra::test::SecondProcess& self) {
        store_kit::SKPaymentQueue::resetForTesting();
        store_kit::SKPaymentQueue* its = store_kit::SKPaymentQueue::defaultQueue();
        its->addPayment(store_kit::SKPayment{"lyra.gold.300", 1});
        self.say(pumpUntil(paidAndSaved) ? 'p' : 'x');
        self.hear();
        // The first process finished its own meanwhile: only this one's is left.
        const std::string left = identifiers(its->transactions());
        its->finishTransaction(its->transactions().back());
        self.say(left.find(mine) == std::string::npos && its->transactions().empty() ? 'f' : 'x');
    });
    ASSERT_EQ(other.hear(), 'p');
    const std::string both = identifiers(queue->transactions());
    ASSERT_EQ(queue->transactions().size(), 2u) << both << storeLog();
    EXPECT_EQ(queue->transactions()[0]->transactionIdentifier, mine) << both;
    const std::shared_ptr<store_kit::SKPaymentTransaction> theirs = queue->transactions()[1];
    EXPECT_EQ(theirs->payment.productIdentifier, "lyra.gold.300");
    EXPECT_EQ(theirs->transactionState, store_kit::SKPaymentTransactionState::Purchased);
    EXPECT_FALSE(theirs->transactionReceipt.empty());

    queue->finishTransaction(queue->transactions()[0]);
    Json::Value state;
    ASSERT_TRUE(
        Json::Reader().parse(lyra::test::readFile(store_kit::storeDirectory() + "transactions.json"), state));
    ASSERT_EQ(state["unfinished"].size(), 1u) << state;
    EXPECT_EQ(state["unfinished"][0]["id"].asString(), theirs->transactionIdentifier);
    other.say('g');
    EXPECT_EQ(other.hear(), 'f') << "the other process lists its own alone and finishes it\n" << storeLog();
    EXPECT_EQ(other.wait(), 0);
    EXPECT_TRUE(queue->transactions().empty()) << identifiers(queue->transactions());
    ASSERT_TRUE(
        Json::Reader().parse(lyra::test::readFile(store_kit::storeDirectory() + "transactions.json"), state));
    EXPECT_EQ(state["unfinished"].size(), 0u) << state;
}

TEST_F(PurchaseTest, ATransactionsFileThatDoesNotParseIsSaidAndKeptAside)
{
    // Cut short in its second entry: the first is whole.
    const std::string damaged = "{\"next\": 4, \"unfinished\": [{\"id\": \"T2\", \"receipt\": \"r{\\\"}\"},"
                                " {\"id\": \"T3\", \"receipt\": \"r";
    std::ofstream(store_kit::storeDirectory() + "transactions.json") << damaged;
    store_kit::SKPaymentQueue::resetForTesting();
    ASSERT_EQ(store_kit::SKPaymentQueue::defaultQueue()->transactions().size(), 1u) << storeLog();
    EXPECT_EQ(store_kit::SKPaymentQueue::defaultQueue()->transactions()[0]->transactionReceipt, "r{\"}");
    store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
    ASSERT_TRUE(pumpUntil(paidAndSaved));
    store_kit::SKPaymentQueue::resetForTesting();
    store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
    ASSERT_TRUE(pumpUntil(paidAndSaved));

    const std::vector<std::string> aside = storeFilesStartingWith("transactions.json.damaged-");
    ASSERT_EQ(aside.size(), 1u) << storeLog();
    EXPECT_EQ(lyra::test::readFile(store_kit::storeDirectory() + aside[0]), damaged);
    const std::string log = storeLog();
    const size_t said = log.find("does not parse");
    ASSERT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find("does not parse", said + 1), std::string::npos) << "said once\n" << log;
    EXPECT_NE(log.find(aside[0]), std::string::npos) << log;
    // The whole entry stays with both payments, under identifiers the file had not given.
    Json::Value state;
    ASSERT_TRUE(Json::Reader().parse(lyra::test::readFile(store_kit::storeDirectory() + "transactions.json"), state));
    ASSERT_EQ(state["unfinished"].size(), 3u) << state;
    EXPECT_EQ(state["unfinished"][0]["id"].asString(), "T2");
    EXPECT_EQ(state["unfinished"][1]["id"].asString(), "T4");
}

namespace {

// What an observer of the queue was told, in order: (identifier, state, receipt) each.
class RecordingObserver : public store_kit::SKPaymentTransactionObserver
{
public:
    void paymentQueueUpdatedTransactions(store_kit::SKPaymentQueue*, const store_kit::TransactionList& list) override
    {
        for (const auto& transaction : list) {
            told.push_back(*transaction);
        }
    }
    // The last purchased transaction told.
    const store_kit::SKPaymentTransaction* purchased() const
    {
        for (auto it = told.rbegin(); it != told.rend(); ++it) {
            if (it->transactionState == store_kit::SKPaymentTransactionState::Purchased) {
                return &*it;
            }
        }
        return nullptr;
    }
    std::vector<store_kit::SKPaymentTransaction> told;
};

// Runs the main loop until what the store has posted by now has been delivered: the store
// answers a frame later, in the order it posted.
void deliverPosted()
{
    auto done = std::make_shared<bool>(false);
    lyra::Scheduler::performFunctionInMainThread([done] { *done = true; });
    EXPECT_TRUE(pumpUntil([done] { return *done; }));
}

enum class WrittenAt
{
    NEXT_CHANGE, // the process's next purchase
    RETRY,       // the director's frames: without waiting
    END,         // the orderly end of the run: waiting for the lock
};

} // namespace

// A purchase completed while a stopped process holds the transactions file's lock neither hangs
// nor is lost: it is kept, not told while it is only in memory, and written at the file's next
// change, the frames' retry or the end of the run, where the next run offers it as unfinished. Its identifier, given
// while the file's counter could not be read, is not the one a second process gives meanwhile:
// neither transaction takes the other's place.
TEST_F(PurchaseTest, APurchaseMadeWhileAStoppedProcessHoldsTheFileIsWrittenLaterBesideTheOthers)
{
    const std::string path = store_kit::storeDirectory() + "transactions.json";
    for (const WrittenAt at : {WrittenAt::NEXT_CHANGE, WrittenAt::RETRY, WrittenAt::END}) {
        SCOPED_TRACE(static_cast<int>(at));
        ::unlink(path.c_str());
        store_kit::SKPaymentQueue::resetForTesting();
        // Forked first, so that it knows nothing of this process's kept change: it pays once
        // the holder has gone, reading the counter the file has then.
        lyra::test::SecondProcess other([](lyra::test::SecondProcess& self) {
            self.hear();
            store_kit::SKPaymentQueue::resetForTesting();
            store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.300", 1});
            self.say(pumpUntil(paidAndSaved) ? 'p' : 'x');
        });
        // A wait no frame may pay: the purchase must not wait for the lock at all.
        lyra::file_replace_detail::setLongestLockWait(10 * 60 * 1000);
        lyra::test::StoppedLockHolder holder(path);
        ASSERT_TRUE(holder.ready());

        RecordingObserver observer;
        store_kit::SKPaymentQueue* queue = store_kit::SKPaymentQueue::defaultQueue();
        queue->addTransactionObserver(&observer);
        {
            lyra::test::HangWatchdog watchdog(30);
            queue->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
            ASSERT_TRUE(pumpUntil(paidAndSaved)) << storeLog();
            deliverPosted();
            deliverPosted();
        }
        EXPECT_EQ(observer.purchased(), nullptr) << "told of a purchase only in memory";
        const store_kit::SKPaymentTransaction mine = *queue->transactions().back();
        EXPECT_FALSE(mine.transactionReceipt.empty());
        EXPECT_FALSE(lyra::test::fileExists(path)) << "nothing written under another's lock";

        holder.resume();
        const int status = holder.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        lyra::file_replace_detail::setLongestLockWait(-1);
        other.say('g');
        ASSERT_EQ(other.hear(), 'p');
        EXPECT_EQ(other.wait(), 0);
        Json::Value state;
        ASSERT_TRUE(Json::Reader().parse(lyra::test::readFile(path), state));
        ASSERT_EQ(state["unfinished"].size(), 1u) << state;
        const Json::Value theirs = state["unfinished"][0];

        switch (at) {
        case WrittenAt::NEXT_CHANGE:
            queue->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
            // The other's purchase (its process has ended) is handed to this one meanwhile.
            ASSERT_TRUE(pumpUntil([&] {
                return std::any_of(observer.told.begin(), observer.told.end(), [&](const auto& transaction) {
                    return transaction.transactionState == store_kit::SKPaymentTransactionState::Purchased &&
                           transaction.payment.productIdentifier == "lyra.gold.60" &&
                           transaction.transactionIdentifier != mine.transactionIdentifier;
                });
            }));
            break;
        case WrittenAt::RETRY:
            EXPECT_TRUE(lyra::writeKeptChanges(false).empty());
            break;
        case WrittenAt::END:
            EXPECT_TRUE(lyra::writeKeptChanges(true).empty());
            break;
        }
        EXPECT_FALSE(lyra::hasKeptChanges(path));
        queue->removeTransactionObserver(&observer);

        // The next run is offered both, each whole.
        store_kit::SKPaymentQueue::resetForTesting();
        RecordingObserver next;
        store_kit::SKPaymentQueue::defaultQueue()->addTransactionObserver(&next);
        ASSERT_TRUE(pumpUntil([&] { return !next.told.empty(); })) << lyra::test::readFile(path);
        std::map<std::string, std::string> offered;
        for (const auto& transaction : next.told) {
            offered[transaction.transactionIdentifier] = transaction.transactionReceipt;
        }
        EXPECT_EQ(offered.size(), at == WrittenAt::NEXT_CHANGE ? 3u : 2u) << lyra::test::readFile(path);
        EXPECT_EQ(offered[mine.transactionIdentifier], mine.transactionReceipt) << lyra::test::readFile(path);
        EXPECT_EQ(offered[theirs["id"].asString()], theirs["receipt"].asString()) << lyra::test::readFile(path);
        store_kit::SKPaymentQueue::defaultQueue()->removeTransactionObserver(&next);
    }
    store_kit::SKPaymentQueue::resetForTesting();
}

namespace {

// The user defaults as a fresh process reads them: the store is loaded again from its file.
void reloadDefaults()
{
    const std::string writable = lyra::FileUtils::getInstance()->getWritablePath();
    lyra::test::ScratchDir elsewhere;
    lyra::FileUtilsLinux::setWritableDirectory(elsewhere.path());
    lyra::UserDefault::getInstance()->getBoolForKey("switch to the other store");
    lyra::FileUtilsLinux::setWritableDirectory(writable);
}

Json::Value unfinishedOnDisk()
{
    Json::Value state;
    const std::string text = lyra::test::readFile(store_kit::storeDirectory() + "transactions.json");
    if (!Json::Reader().parse(text, state) || !state["unfinished"].isArray()) {
        return Json::Value(Json::arrayValue);
    }
    return state["unfinished"];
}

} // namespace

namespace {

std::string keptReceiptsDirectory()
{
    return lyra::FileUtils::getInstance()->getWritablePath() + "/iap_receipts/";
}

// The receipts kept in their own files: receipt (base64) -> the file's object.
std::map<std::string, Json::Value> keptReceipts()
{
    std::map<std::string, Json::Value> kept;
    if (DIR* dir = ::opendir(keptReceiptsDirectory().c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            Json::Value value;
            if (entry->d_name[0] != '.' &&
                Json::Reader().parse(lyra::test::readFile(keptReceiptsDirectory() + entry->d_name), value) &&
                value.isObject()) {
                kept[value["receipt"].asString()] = value;
            }
        }
        ::closedir(dir);
    }
    return kept;
}

} // namespace

// A paid purchase is finished once its receipt is on the disk in a copy of its own, whatever
// the user defaults' lock does: a run that could not write the user defaults when its purchase
// was handled (a stopped process held their lock) and then ended in order leaves nothing
// unfinished, and the next start is given nothing again; the user defaults took the receipt at
// that end.
TEST_F(PurchaseTest, APurchaseIsFinishedOnceItsReceiptIsOnTheDisk)
{
    const std::string defaultsFile = lyra::UserDefault::getXMLFilePath();
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "the user defaults' lock held" : "the lock free");
        ::unlink((store_kit::storeDirectory() + "transactions.json").c_str());
        store_kit::SKPaymentQueue::resetForTesting();
        InAppPurchaseManager::resetForTesting();
        lyra::UserDefault::getInstance()->setStringForKey("iap_last_receipt", "");
        lyra::UserDefault::getInstance()->flush();
        lyra::file_replace_detail::setLongestLockWait(50);
        std::unique_ptr<lyra::test::StoppedLockHolder> holder;
        if (held) {
            holder = std::make_unique<lyra::test::StoppedLockHolder>(defaultsFile);
            ASSERT_TRUE(holder->ready());
        }
        // The run that pays, and ends in order when told.
        lyra::test::SecondProcess buyer([](lyra::test::SecondProcess& self) {
            InAppPurchaseManager::GetPurchaseMan();
            store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
            self.say(pumpUntil([] { return recorded().find("app_pay_notice") != std::string::npos; }) ? 'p' : 'x');
            self.hear();
            lyra::UserDefault::destroyInstance();
            self.say(lyra::writeKeptChangesAtTheEnd({&lyra::UserDefault::writeAtTheEnd}).empty() ? 'e' : 'x');
        });
        ASSERT_EQ(buyer.hear(), 'p');
        if (holder) {
            holder->resume();
            holder->wait();
        }
        lyra::file_replace_detail::setLongestLockWait(-1);
        buyer.say('g');
        EXPECT_EQ(buyer.hear(), 'e');
        EXPECT_EQ(buyer.wait(), 0);
        EXPECT_EQ(unfinishedOnDisk().size(), 0u) << "left unfinished though its receipt is on the disk\n" << storeLog();
        reloadDefaults();
        const std::string stored = userDefault("iap_last_receipt");
        EXPECT_FALSE(stored.empty());
        EXPECT_EQ(keptReceipts().count(stored), 1u);

        // The next start is given nothing again.
        runLua("calls = {}");
        InAppPurchaseManager::GetPurchaseMan();
        settle();
        EXPECT_EQ(recorded(), "");
        ::unlink((store_kit::storeDirectory() + "storekit.log").c_str());
    }
}

// A receipt whose own copy cannot be written keeps its transaction unfinished; the frames try
// again, and the write that puts it on the disk finishes the transaction.
TEST_F(PurchaseTest, APurchaseWhoseReceiptReachesTheDiskLaterIsFinishedThen)
{
    // Something stands where the kept receipts go.
    const std::string dir = keptReceiptsDirectory();
    lyra::test::writeFile(dir.substr(0, dir.size() - 1), "");
    InAppPurchaseManager::GetPurchaseMan();
    store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
    ASSERT_TRUE(pumpUntil([] { return recorded().find("app_pay_notice") != std::string::npos; }));
    deliverPosted();
    deliverPosted();
    ASSERT_EQ(unfinishedOnDisk().size(), 1u) << "finished without its receipt on the disk\n" << storeLog();
    const std::string receipt = iapBase64(unfinishedOnDisk()[0]["receipt"].asString());

    ::unlink(dir.substr(0, dir.size() - 1).c_str());
    EXPECT_TRUE(pumpUntil([] { return unfinishedOnDisk().size() == 0u; })) << storeLog();
    EXPECT_EQ(keptReceipts().count(receipt), 1u);
}

// A purchase bought and not yet finished belongs to the process that made it while it lives:
// a process that starts meanwhile lists it but is not given it and cannot finish it. Once its
// owner is dead (killed, or ended without finishing it), it is handed to one process: of two
// that look at it, the first takes it, and the other does not while the taker lives.
TEST_F(PurchaseTest, AnUnfinishedPurchaseIsDeliveredByItsLiveOwnerAloneAndOnceAfterItsDeath)
{
    auto purchasedAmong = [](const RecordingObserver& observer, const std::string& id) {
        return std::count_if(observer.told.begin(), observer.told.end(), [&id](const auto& transaction) {
            return transaction.transactionIdentifier == id &&
                   transaction.transactionState == store_kit::SKPaymentTransactionState::Purchased;
        });
    };
    // The owner: pays, and neither finishes its purchase nor ends until told.
    lyra::test::SecondProcess owner([](lyra::test::SecondProcess& self) {
        store_kit::SKPaymentQueue::resetForTesting();
        store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
        self.say(pumpUntil(paidAndSaved) ? 'p' : 'x');
        self.hear();
    });
    ASSERT_EQ(owner.hear(), 'p');
    ASSERT_EQ(unfinishedOnDisk().size(), 1u);
    const std::string id = unfinishedOnDisk()[0]["id"].asString();

    // A second process that starts now, and looks again when told: says how many times it was
    // given the purchase ('0' + count), and ends without finishing it when told 'e'.
    lyra::test::SecondProcess second([&](lyra::test::SecondProcess& self) {
        store_kit::SKPaymentQueue::resetForTesting();
        RecordingObserver observer;
        store_kit::SKPaymentQueue::defaultQueue()->addTransactionObserver(&observer);
        deliverPosted();
        self.say(static_cast<char>('0' + purchasedAmong(observer, id)));
        while (self.hear() == 'l') {
            store_kit::SKPaymentQueue::defaultQueue()->transactions();
            deliverPosted();
            self.say(static_cast<char>('0' + purchasedAmong(observer, id)));
        }
        store_kit::SKPaymentQueue::defaultQueue()->removeTransactionObserver(&observer);
    });
    EXPECT_EQ(second.hear(), '0') << "given a live process's purchase\n" << storeLog();

    store_kit::SKPaymentQueue::resetForTesting();
    RecordingObserver observer;
    store_kit::SKPaymentQueue* queue = store_kit::SKPaymentQueue::defaultQueue();
    queue->addTransactionObserver(&observer);
    deliverPosted();
    EXPECT_EQ(purchasedAmong(observer, id), 0) << "given a live process's purchase\n" << storeLog();
    ASSERT_EQ(queue->transactions().size(), 1u) << "listed";
    queue->finishTransaction(queue->transactions()[0]);
    EXPECT_EQ(unfinishedOnDisk().size(), 1u) << "finished by another process than its owner";

    // Its owner killed: the second process looks first and takes it, once.
    owner.kill();
    owner.wait();
    second.say('l');
    EXPECT_EQ(second.hear(), '1') << storeLog();
    queue->transactions();
    deliverPosted();
    EXPECT_EQ(purchasedAmong(observer, id), 0) << "taken by two processes\n" << storeLog();
    second.say('l');
    EXPECT_EQ(second.hear(), '1') << "given twice\n" << storeLog();

    // The taker ends without finishing it: this process takes it, once.
    second.say('e');
    EXPECT_EQ(second.wait(), 0);
    queue->transactions();
    deliverPosted();
    EXPECT_EQ(purchasedAmong(observer, id), 1) << storeLog();
    queue->transactions();
    deliverPosted();
    EXPECT_EQ(purchasedAmong(observer, id), 1) << storeLog();
    ASSERT_EQ(queue->transactions().size(), 1u);
    queue->finishTransaction(queue->transactions()[0]);
    EXPECT_EQ(unfinishedOnDisk().size(), 0u);

    // An owner whose lock file something removed takes a lock of a new name at its next look
    // at the queue: it is not taken for ended.
    lyra::test::SecondProcess third([](lyra::test::SecondProcess& self) {
        store_kit::SKPaymentQueue::resetForTesting();
        store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.300", 1});
        self.say(pumpUntil(paidAndSaved) ? 'p' : 'x');
        self.hear();
        store_kit::SKPaymentQueue::defaultQueue()->transactions();
        self.say('l');
        self.hear();
    });
    ASSERT_EQ(third.hear(), 'p');
    ASSERT_EQ(unfinishedOnDisk().size(), 1u);
    const Json::Value its = unfinishedOnDisk()[0];
    ASSERT_EQ(::unlink((store_kit::storeDirectory() + "owners/" + its["owner"].asString() + ".lock").c_str()),
              0)
        << its;
    third.say('g');
    ASSERT_EQ(third.hear(), 'l');
    queue->transactions();
    deliverPosted();
    EXPECT_EQ(purchasedAmong(observer, its["id"].asString()), 0) << "given a live process's purchase\n"
                                                                 << storeLog();
    EXPECT_NE(unfinishedOnDisk()[0]["owner"], its["owner"]);
    third.say('e');
    EXPECT_EQ(third.wait(), 0);
    queue->removeTransactionObserver(&observer);
}

// Processes that look at an ended owner's purchase at the same moment: one of them takes it.
TEST_F(PurchaseTest, ProcessesLookingTogetherTakeAnEndedOwnersPurchaseOnce)
{
    constexpr int kRounds = 2;
    constexpr int kLookers = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ::unlink((store_kit::storeDirectory() + "transactions.json").c_str());
        store_kit::SKPaymentQueue::resetForTesting();
        lyra::test::SecondProcess owner([](lyra::test::SecondProcess& self) {
            store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
            self.say(pumpUntil(paidAndSaved) ? 'p' : 'x');
            self.hear();
        });
        ASSERT_EQ(owner.hear(), 'p');
        // Each started while the owner runs; says how many purchases it was given once it
        // looked again, on the word.
        std::vector<std::unique_ptr<lyra::test::SecondProcess>> lookers;
        for (int i = 0; i < kLookers; ++i) {
            lookers.push_back(
                std::make_unique<lyra::test::SecondProcess>([](lyra::test::SecondProcess& self) {
                    RecordingObserver observer;
                    store_kit::SKPaymentQueue::defaultQueue()->addTransactionObserver(&observer);
                    deliverPosted();
                    self.say('r');
                    self.hear();
                    store_kit::SKPaymentQueue::defaultQueue()->transactions();
                    deliverPosted();
                    self.say(static_cast<char>('0' + observer.told.size()));
                    self.hear();
                    store_kit::SKPaymentQueue::defaultQueue()->removeTransactionObserver(&observer);
                }));
            ASSERT_EQ(lookers.back()->hear(), 'r');
        }
        owner.kill();
        owner.wait();
        for (auto& looker : lookers) {
            looker->say('g');
        }
        int given = 0;
        for (auto& looker : lookers) {
            given += looker->hear() - '0';
        }
        EXPECT_EQ(given, 1) << storeLog();
        for (auto& looker : lookers) {
            looker->say('e');
            EXPECT_EQ(looker->wait(), 0);
        }
    }
}

namespace {

int purchasedAmong(const RecordingObserver& observer, const std::string& id)
{
    return static_cast<int>(std::count_if(observer.told.begin(), observer.told.end(), [&id](const auto& transaction) {
        return transaction.transactionIdentifier == id &&
               transaction.transactionState == store_kit::SKPaymentTransactionState::Purchased;
    }));
}

} // namespace

// A run that buys three orders ("first-1" to "first-3" on server S1) and is killed before it
// handles any of them; then this run starts the order "second-20" on S9, and is given the three
// with it. Answers the order of each receipt sent ("ordersn server") by the receipt.
std::map<std::string, std::string> PurchaseTest::buyAfterALeftOverRun(bool serverDown)
{
    lyra::test::SecondProcess earlier([](lyra::test::SecondProcess& self) {
        InAppPurchaseManager* manager = InAppPurchaseManager::GetPurchaseMan();
        store_kit::SKPaymentQueue::defaultQueue()->removeTransactionObserver(manager);
        for (int order = 1; order <= 3; ++order) {
            manager->getProductInfo("first-" + std::to_string(order), "lyra.gold.60", "S1");
            if (!pumpUntil([order] {
                    const auto& list = store_kit::SKPaymentQueue::defaultQueue()->transactions();
                    return std::count_if(list.begin(), list.end(), [](const auto& transaction) {
                               return transaction->transactionState == store_kit::SKPaymentTransactionState::Purchased;
                           }) == order;
                })) {
                self.say('x');
                return;
            }
        }
        self.say('p');
        self.hear();
    });
    std::map<std::string, std::string> orders;
    EXPECT_EQ(earlier.hear(), 'p');
    earlier.kill();
    earlier.wait();
    const Json::Value left = unfinishedOnDisk();
    EXPECT_EQ(left.size(), 3u);
    for (Json::ArrayIndex i = 0; i < left.size(); ++i) {
        orders[iapBase64(left[i]["receipt"].asString())] = "first-" + std::to_string(i + 1) + " S1";
    }
    if (serverDown) {
        runLua("cfg.payaddres = 'http://127.0.0.1:1/pay'");
    }
    runLua("calls = {}");
    CCrossPlatform::TopUpAppStore("second-20", "lyra.gold.60", "S9");
    settle();
    EXPECT_EQ(recorded(), "msg_confirm_dialog(S:app_pay_notice),msg_confirm_dialog(S:app_pay_notice),"
                          "msg_confirm_dialog(S:app_pay_notice),msg_confirm_dialog(S:app_pay_notice)");
    return orders;
}

// Each receipt reached the payment server once, under its own order (the one bought now is the
// only receipt not left over), and none is kept any more.
void PurchaseTest::expectEachSentUnderItsOwnOrder(const std::map<std::string, std::string>& orders)
{
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 4u) << storeLog();
    std::set<std::string> receipts;
    for (const auto& request : sent) {
        const auto fields = request.fields();
        receipts.insert(fields.at("receipt"));
        const auto order = orders.find(fields.at("receipt"));
        EXPECT_EQ(fields.at("ordersn") + " " + fields.at("server"),
                  order == orders.end() ? "second-20 S9" : order->second);
        EXPECT_EQ(MD5("APP1" + fields.at("ordersn") + fields.at("server") + uid + account_signing::kSigningKey).md5(),
                  fields.at("key"));
    }
    EXPECT_EQ(receipts.size(), 4u);
    EXPECT_TRUE(keptReceipts().empty());
    EXPECT_EQ(userDefault("iap_last_receipt"), "");
}

// Purchases a killed run left over are delivered together at the next start, with the order the
// player has just started: each receipt is sent under its own order's serial and server.
TEST_F(PurchaseTest, LeftOverPurchasesAreEachSentUnderTheirOwnOrder)
{
    expectEachSentUnderItsOwnOrder(buyAfterALeftOverRun(false));
}

// A payment server that takes none of them (down): each receipt is kept in a copy of its own,
// with its order, the scripts' copy being the newest order's; the next start sends each again,
// under its own order, and the server's answers remove the copies.
TEST_F(PurchaseTest, LeftOverPurchasesAreEachKeptUntilThePaymentServerTakesThem)
{
    const std::map<std::string, std::string> orders = buyAfterALeftOverRun(true);
    EXPECT_TRUE(posts().empty());
    const std::map<std::string, Json::Value> kept = keptReceipts();
    ASSERT_EQ(kept.size(), 4u) << storeLog();
    for (const auto& [receipt, value] : kept) {
        const auto order = orders.find(receipt);
        EXPECT_EQ(value["ordersn"].asString() + " " + value["server"].asString(),
                  order == orders.end() ? "second-20 S9" : order->second);
        if (order == orders.end()) {
            EXPECT_EQ(userDefault("iap_last_receipt"), receipt);
        }
    }
    EXPECT_EQ(userDefault("iap_last_serial"), "second-20");

    runLua("cfg.payaddres = BASE .. '/pay'");
    store_kit::SKPaymentQueue::resetForTesting();
    InAppPurchaseManager::resetForTesting();
    InAppPurchaseManager::GetPurchaseMan();
    settle();
    expectEachSentUnderItsOwnOrder(orders);
}

// Two runs buying at once, each its own order, while the payment server is down: each receipt
// is kept, with its own order.
TEST_F(PurchaseTest, TwoRunsBuyingAtOnceKeepEachReceiptWithItsOrder)
{
    runLua("cfg.payaddres = 'http://127.0.0.1:1/pay'");
    std::vector<std::unique_ptr<lyra::test::SecondProcess>> runs;
    for (const char* order : {"run-a", "run-b"}) {
        runs.push_back(std::make_unique<lyra::test::SecondProcess>([order](lyra::test::SecondProcess& self) {
            self.hear();
            InAppPurchaseManager::GetPurchaseMan()->getProductInfo(order, "lyra.gold.60", std::string("S-") + order);
            self.say(pumpUntil([] { return recorded().find("app_pay_notice") != std::string::npos; }) ? 'p' : 'x');
            self.hear();
        }));
    }
    for (auto& run : runs) {
        run->say('g');
    }
    for (auto& run : runs) {
        EXPECT_EQ(run->hear(), 'p');
        run->say('e');
        EXPECT_EQ(run->wait(), 0);
    }
    std::set<std::string> kept;
    for (const auto& [receipt, value] : keptReceipts()) {
        kept.insert(value["ordersn"].asString() + " " + value["server"].asString());
    }
    EXPECT_EQ(kept, (std::set<std::string>{"run-a S-run-a", "run-b S-run-b"})) << storeLog();
}

// A completed payment whose write another process's lock holds back is only in memory: the
// game is not told of it then (a kill would leave no trace of it), and is told once a later
// frame has written it, the purchase then on the disk.
TEST_F(PurchaseTest, APurchaseIsToldOnlyOnceItIsOnTheDisk)
{
    const std::string path = store_kit::storeDirectory() + "transactions.json";
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed while held" : "the lock let go");
        ::unlink(path.c_str());
        lyra::test::StoppedLockHolder holder(path);
        ASSERT_TRUE(holder.ready());
        lyra::test::SecondProcess buyer([](lyra::test::SecondProcess& self) {
            // What the game is told, and whether each purchase was on the disk then.
            struct Checking : store_kit::SKPaymentTransactionObserver
            {
                void paymentQueueUpdatedTransactions(store_kit::SKPaymentQueue*,
                                                     const store_kit::TransactionList& list) override
                {
                    for (const auto& transaction : list) {
                        if (transaction->transactionState == store_kit::SKPaymentTransactionState::Purchased) {
                            ++told;
                            const std::string onDisk = lyra::test::readFile(store_kit::storeDirectory() +
                                                                            "transactions.json");
                            written = written &&
                                      onDisk.find("\"" + transaction->transactionIdentifier + "\"") != std::string::npos;
                        }
                    }
                }
                int told = 0;
                bool written = true;
            } observer;
            store_kit::SKPaymentQueue::resetForTesting();
            store_kit::SKPaymentQueue::defaultQueue()->addTransactionObserver(&observer);
            store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
            pumpUntil(paidAndSaved);
            for (int frame = 0; frame < 4; ++frame) {
                deliverPosted();
            }
            self.say(static_cast<char>('0' + observer.told));
            self.hear();
            pumpUntil([&observer] { return observer.told > 0; });
            self.say(observer.told == 1 && observer.written ? 'w' : 'x');
            store_kit::SKPaymentQueue::defaultQueue()->removeTransactionObserver(&observer);
        });
        EXPECT_EQ(buyer.hear(), '0') << "told of a purchase only in memory\n" << storeLog();
        if (killed) {
            buyer.kill();
            buyer.wait();
            holder.resume();
            holder.wait();
            continue;
        }
        holder.resume();
        holder.wait();
        buyer.say('g');
        EXPECT_EQ(buyer.hear(), 'w') << storeLog();
        EXPECT_EQ(buyer.wait(), 0);
        EXPECT_EQ(unfinishedOnDisk().size(), 1u);
    }
}

// Where no process can have an owner lock ("owners" cannot be made), a live run's purchase
// names its process: another run lists it and is not given it while that process runs, and is
// given it once, after its death. Each run says once that its purchases are at risk.
TEST_F(PurchaseTest, WithoutOwnerLocksALiveRunsPurchaseIsNotTakenOver)
{
    const std::string owners = store_kit::storeDirectory() + "owners";
    std::filesystem::remove_all(owners);
    lyra::test::writeFile(owners, "");
    lyra::test::SecondProcess buyer([](lyra::test::SecondProcess& self) {
        store_kit::SKPaymentQueue::resetForTesting();
        store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
        self.say(pumpUntil(paidAndSaved) ? 'p' : 'x');
        self.hear();
    });
    ASSERT_EQ(buyer.hear(), 'p');
    ASSERT_EQ(unfinishedOnDisk().size(), 1u);
    const std::string id = unfinishedOnDisk()[0]["id"].asString();

    store_kit::SKPaymentQueue::resetForTesting();
    RecordingObserver observer;
    store_kit::SKPaymentQueue* queue = store_kit::SKPaymentQueue::defaultQueue();
    queue->addTransactionObserver(&observer);
    for (int look = 0; look < 2; ++look) {
        deliverPosted();
        EXPECT_EQ(queue->transactions().size(), 1u) << "listed";
        deliverPosted();
    }
    EXPECT_EQ(purchasedAmong(observer, id), 0) << "given a live run's purchase\n" << storeLog();

    buyer.kill();
    buyer.wait();
    for (int look = 0; look < 2; ++look) {
        queue->transactions();
        deliverPosted();
    }
    EXPECT_EQ(purchasedAmong(observer, id), 1) << storeLog();
    queue->finishTransaction(queue->transactions()[0]);
    EXPECT_EQ(unfinishedOnDisk().size(), 0u);
    queue->removeTransactionObserver(&observer);

    const std::string log = storeLog();
    size_t said = 0;
    for (size_t at = log.find("its purchases are at risk"); at != std::string::npos;
         at = log.find("its purchases are at risk", at + 1)) {
        ++said;
    }
    EXPECT_EQ(said, 2u) << "once by each run\n" << log;
    ::unlink(owners.c_str());
}

// A run ended leaving a purchase unfinished, and its owner lock's name is then taken by
// something else than a regular file: that holds no lock, the refusal is said, and the next
// run is given the purchase once.
TEST_F(PurchaseTest, AnOwnerLockNameTakenBySomethingElseHoldsNoLock)
{
    const struct
    {
        const char* kind;
        std::function<int(const std::string&)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600); }},
        {"a directory", [](const std::string& path) { return ::mkdir(path.c_str(), 0700); }},
        {"a symbolic link", [](const std::string& path) { return ::symlink("elsewhere", path.c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ::unlink((store_kit::storeDirectory() + "transactions.json").c_str());
        store_kit::SKPaymentQueue::resetForTesting();
        lyra::test::SecondProcess buyer([](lyra::test::SecondProcess& self) {
            store_kit::SKPaymentQueue::resetForTesting();
            store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
            self.say(pumpUntil(paidAndSaved) ? 'p' : 'x');
            self.hear();
        });
        ASSERT_EQ(buyer.hear(), 'p');
        buyer.say('e');
        EXPECT_EQ(buyer.wait(), 0);
        ASSERT_EQ(unfinishedOnDisk().size(), 1u);
        const std::string id = unfinishedOnDisk()[0]["id"].asString();
        const std::string name = unfinishedOnDisk()[0]["owner"].asString() + ".lock";
        const std::string path = store_kit::storeDirectory() + "owners/" + name;
        ::unlink(path.c_str());
        ASSERT_EQ(c.make(path), 0);

        RecordingObserver observer;
        store_kit::SKPaymentQueue* queue = store_kit::SKPaymentQueue::defaultQueue();
        queue->addTransactionObserver(&observer);
        for (int look = 0; look < 2; ++look) {
            deliverPosted();
            queue->transactions();
        }
        deliverPosted();
        EXPECT_EQ(purchasedAmong(observer, id), 1) << storeLog();
        EXPECT_NE(storeLog().find("refused the owner lock owners/" + name + ": " + c.kind + " stands there"),
                  std::string::npos)
            << storeLog();
        queue->removeTransactionObserver(&observer);
        std::filesystem::remove(path);
    }
}

namespace {

// The storage a run cannot write: its owner made another user's, and this process's right to
// write past permissions (root's) given up for good, as on storage mounted read-only. The
// store cannot give itself its directory back. Only for a forked child: nothing undoes it.
bool makeStorageReadOnly(const std::vector<std::string>& directories)
{
    for (const std::string& directory : directories) {
        if (::chown(directory.c_str(), 65534, 65534) != 0 || ::chmod(directory.c_str(), 0555) != 0) {
            return false;
        }
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    const unsigned dropped = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    data[0].effective &= ~dropped;
    data[0].permitted &= ~dropped;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// A full disk: no file this process writes can grow past a few hundred bytes.
void fillTheDisk()
{
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {256, 256};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

enum class StorageFails
{
    READ_ONLY,         // before the payment
    FULL,              // before the payment
    FULL_WHILE_HELD,   // after the payment was kept for another process's lock, before it lets go
};

} // namespace

// A completed payment whose record the store cannot write (read-only or full storage, the
// payment server not answering) is not taken: it fails, said in a line, and the game is never
// told of a purchase, whether the write fails at once or after another process's lock held it
// back. The next run (storage writable, server up) is given nothing and sends nothing: nothing
// was charged, nothing is owed.
TEST_F(PurchaseTest, APaymentTheStoreCannotWriteFailsAndNothingIsCharged)
{
    const std::string writable = lyra::FileUtils::getInstance()->getWritablePath();
    const std::string path = store_kit::storeDirectory() + "transactions.json";
    const std::vector<std::string> storage = {writable, store_kit::storeDirectory(), keptReceiptsDirectory()};
    ::mkdir(keptReceiptsDirectory().c_str(), 0700);
    std::vector<struct stat> asTheyWere(storage.size());
    for (size_t i = 0; i < storage.size(); ++i) {
        ASSERT_EQ(::stat(storage[i].c_str(), &asTheyWere[i]), 0) << storage[i];
    }
    for (const StorageFails fails : {StorageFails::READ_ONLY, StorageFails::FULL, StorageFails::FULL_WHILE_HELD}) {
        SCOPED_TRACE(static_cast<int>(fails));
        if (fails == StorageFails::READ_ONLY && ::geteuid() != 0) {
            // Another user cannot give its directories away; the full disk fails the same way.
            continue;
        }
        ::unlink(path.c_str());
        store_kit::SKPaymentQueue::resetForTesting();
        InAppPurchaseManager::resetForTesting();
        runLua("calls = {}\ncfg.payaddres = 'http://127.0.0.1:1/pay'");
        std::unique_ptr<lyra::test::StoppedLockHolder> holder;
        if (fails == StorageFails::FULL_WHILE_HELD) {
            holder = std::make_unique<lyra::test::StoppedLockHolder>(path);
            ASSERT_TRUE(holder->ready());
        }
        lyra::test::SecondProcess buyer([&](lyra::test::SecondProcess& self) {
            std::mutex linesMutex;
            std::string lines;
            lyra::setLogSink([&](const char* line) {
                std::lock_guard<std::mutex> lock(linesMutex);
                lines += line;
                lines += '\n';
            });
            InAppPurchaseManager::GetPurchaseMan();
            RecordingObserver observer;
            store_kit::SKPaymentQueue* queue = store_kit::SKPaymentQueue::defaultQueue();
            queue->addTransactionObserver(&observer);
            if (fails == StorageFails::READ_ONLY && !makeStorageReadOnly(storage)) {
                self.say('r');
                return;
            }
            if (fails == StorageFails::FULL) {
                fillTheDisk();
            }
            queue->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
            const auto ended = [&observer] {
                return std::any_of(observer.told.begin(), observer.told.end(), [](const auto& transaction) {
                    return transaction.transactionState != store_kit::SKPaymentTransactionState::Purchasing;
                });
            };
            if (fails == StorageFails::FULL_WHILE_HELD) {
                // Kept: told nothing yet. The disk fills before the holder lets go.
                for (int frame = 0; frame < 4; ++frame) {
                    deliverPosted();
                }
                self.say(ended() ? 'x' : 'k');
                fillTheDisk();
                self.hear();
            }
            pumpUntil(ended);
            for (int frame = 0; frame < 4; ++frame) {
                deliverPosted();
            }
            const bool failed = std::any_of(observer.told.begin(), observer.told.end(), [](const auto& transaction) {
                return transaction.transactionState == store_kit::SKPaymentTransactionState::Failed &&
                       transaction.error == "failed" && transaction.transactionReceipt.empty();
            });
            self.say(observer.purchased() ? 'p' : failed ? 'f' : 'x');
            std::string said;
            {
                std::lock_guard<std::mutex> lock(linesMutex);
                said = lines;
            }
            self.say(said.find("could not be written to transactions.json") != std::string::npos &&
                             said.find("the payment fails and the player is not charged") != std::string::npos
                         ? 'y'
                         : 'n');
            self.say(recorded().find("app_pay_notice") == std::string::npos ? 'y' : 'n');
            // The orderly end has no purchase left to write.
            bool purchaseLost = false;
            for (const lyra::UnwrittenChanges& left :
                 lyra::writeKeptChangesAtTheEnd({&lyra::UserDefault::writeAtTheEnd})) {
                purchaseLost = purchaseLost || left.target == path;
            }
            self.say(purchaseLost ? 'n' : 'y');
            lyra::setLogSink(nullptr);
        });
        if (holder) {
            ASSERT_EQ(buyer.hear(), 'k') << "told of a purchase only in memory";
            holder->resume();
            holder->wait();
            buyer.say('g');
        }
        const char told = buyer.hear();
        const bool simulated = told != 'r';
        if (simulated) {
            EXPECT_EQ(told, 'f') << "told of a purchase the store could not write";
            EXPECT_EQ(buyer.hear(), 'y') << "the failure is said";
            EXPECT_EQ(buyer.hear(), 'y') << "the game's purchase notice is not shown";
            EXPECT_EQ(buyer.hear(), 'y') << "the end has nothing of the purchase to write";
        }
        EXPECT_EQ(buyer.wait(), 0);
        for (size_t i = 0; i < storage.size(); ++i) {
            ::chown(storage[i].c_str(), asTheyWere[i].st_uid, asTheyWere[i].st_gid);
            ::chmod(storage[i].c_str(), asTheyWere[i].st_mode & 07777);
        }
        if (!simulated) {
            // Root without the right to give files away: the full disk fails the same way.
            std::cerr << "read-only storage cannot be made here: that row is left out\n";
            continue;
        }

        // The next run: the storage writable, the payment server up.
        runLua("calls = {}\ncfg.payaddres = BASE .. '/pay'");
        store_kit::SKPaymentQueue::resetForTesting();
        InAppPurchaseManager::resetForTesting();
        InAppPurchaseManager::GetPurchaseMan();
        settle();
        EXPECT_EQ(recorded(), "");
        EXPECT_TRUE(posts().empty());
        EXPECT_EQ(unfinishedOnDisk().size(), 0u) << storeLog();
        EXPECT_TRUE(keptReceipts().empty());
        ::unlink((store_kit::storeDirectory() + "storekit.log").c_str());
    }
}

// While another process holds the transactions file's lock, a completed purchase waits to be
// told: each frame's retry tries the change kept and adds none, so however many frames pass
// the file keeps the one change the purchase made, and the end counts that one, naming the
// purchase. Once the lock is let go, the purchase is written and told once.
TEST_F(PurchaseTest, RetriesOfAPurchaseHeldBackAddNoKeptChange)
{
    const std::string path = store_kit::storeDirectory() + "transactions.json";
    lyra::file_replace_detail::setLongestLockWait(10 * 60 * 1000);
    lyra::test::StoppedLockHolder holder(path);
    ASSERT_TRUE(holder.ready());
    RecordingObserver observer;
    store_kit::SKPaymentQueue* queue = store_kit::SKPaymentQueue::defaultQueue();
    queue->addTransactionObserver(&observer);
    {
        lyra::test::HangWatchdog watchdog(30);
        queue->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
        ASSERT_TRUE(pumpUntil(paidAndSaved)) << storeLog();
    }
    const std::string name = "the purchase " + queue->transactions().back()->transactionIdentifier + " of lyra.gold.60";
    const auto heldBack = [&path] {
        for (const lyra::UnwrittenChanges& left : lyra::writeKeptChanges(false)) {
            if (left.target == path) {
                return left;
            }
        }
        return lyra::UnwrittenChanges();
    };
    for (const int frames : {3, 60}) {
        for (int frame = 0; frame < frames; ++frame) {
            deliverPosted();
        }
        const lyra::UnwrittenChanges left = heldBack();
        EXPECT_EQ(left.changes, 1u) << "after " << frames << " more frames";
        EXPECT_EQ(left.names, std::vector<std::string>{name});
    }
    EXPECT_EQ(observer.purchased(), nullptr) << "told of a purchase only in memory";

    // The end, the lock still held: one change not written, the purchase named.
    lyra::file_replace_detail::setLongestLockWait(20);
    const std::vector<lyra::UnwrittenChanges> lost = lyra::writeKeptChangesAtTheEnd();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].target, path);
    EXPECT_EQ(lost[0].changes, 1u);
    EXPECT_TRUE(lost[0].kept);
    EXPECT_EQ(lyra::namedChanges(lost[0]), ": " + name);

    holder.resume();
    holder.wait();
    lyra::file_replace_detail::setLongestLockWait(-1);
    ASSERT_TRUE(pumpUntil([&observer] { return observer.purchased() != nullptr; })) << storeLog();
    deliverPosted();
    EXPECT_EQ(std::count_if(observer.told.begin(), observer.told.end(),
                            [](const auto& transaction) {
                                return transaction.transactionState ==
                                       store_kit::SKPaymentTransactionState::Purchased;
                            }),
              1);
    EXPECT_EQ(unfinishedOnDisk().size(), 1u);
    queue->removeTransactionObserver(&observer);
}
