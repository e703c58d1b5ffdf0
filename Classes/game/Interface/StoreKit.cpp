#include "game/Interface/StoreKit.h"

#include "game/Interface/KitConfig.h"
#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Scheduler.h"
#include "crypto/MD5.h"
#include "platform/AppendLog.h"
#include "platform/FileReplace.h"
#include "platform/FileUtils.h"

#include <json/json.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <sys/stat.h>

namespace store_kit {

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
    lyra::append_log::append(storeDirectory() + "storekit.log", line);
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
    load();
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
    m_observers.push_back(observer);
    if (!m_deliveredLeftovers && !m_transactions.empty()) {
        m_deliveredLeftovers = true;
        logCall("delivering " + std::to_string(m_transactions.size()) + " unfinished transaction(s)");
        notify(m_transactions);
    }
    m_deliveredLeftovers = true;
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
    transaction->transactionIdentifier = "T" + std::to_string(m_nextIdentifier++);
    transaction->payment = payment;
    transaction->transactionState = SKPaymentTransactionState::Purchasing;
    logCall("payment added for " + payment.productIdentifier + " as " + transaction->transactionIdentifier);
    m_transactions.push_back(transaction);
    save();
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
        queue->save();
        queue->notify({transaction});
    });
}

void SKPaymentQueue::finishTransaction(const std::shared_ptr<SKPaymentTransaction>& transaction)
{
    if (!transaction) {
        return;
    }
    logCall("finish " + transaction->transactionIdentifier);
    for (auto it = m_transactions.begin(); it != m_transactions.end(); ++it) {
        if (*it == transaction) {
            m_transactions.erase(it);
            break;
        }
    }
    save();
}

void SKPaymentQueue::save()
{
    Json::Value root(Json::objectValue);
    root["next"] = Json::Value::Int64(m_nextIdentifier);
    Json::Value list(Json::arrayValue);
    for (const auto& transaction : m_transactions) {
        // A payment still in the store's dialogs is gone with the process, as on the device.
        if (transaction->transactionState != SKPaymentTransactionState::Purchased &&
            transaction->transactionState != SKPaymentTransactionState::Restored) {
            continue;
        }
        Json::Value entry(Json::objectValue);
        entry["id"] = transaction->transactionIdentifier;
        entry["product"] = transaction->payment.productIdentifier;
        entry["state"] = static_cast<int>(transaction->transactionState);
        entry["receipt"] = transaction->transactionReceipt;
        list.append(entry);
    }
    root["unfinished"] = list;
    // Replaced whole under its lock, through a temporary of its own that a later write removes
    // if this process is killed: a failed write keeps the last saved list.
    std::string why;
    if (!lyra::FileLock(storeDirectory() + "transactions.json").replace(Json::StyledWriter().write(root), 0600, &why)) {
        logCall("transactions.json could not be written: " + why);
    }
}

void SKPaymentQueue::load()
{
    lyra::regular_file::Stream in(storeDirectory() + "transactions.json", std::ios::in);
    if (!in) {
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    Json::Value root;
    Json::Reader reader;
    try {
        if (!reader.parse(text.str(), root) || !root.isObject()) {
            logCall("transactions.json is not readable; starting empty");
            return;
        }
        if (root["next"].isIntegral()) {
            m_nextIdentifier = root["next"].asInt64();
        }
        const Json::Value& list = root["unfinished"];
        if (!list.isArray()) {
            return;
        }
        for (const Json::Value& entry : list) {
            if (!entry.isObject() || !entry["id"].isString() || !entry["receipt"].isString()) {
                continue;
            }
            auto transaction = std::make_shared<SKPaymentTransaction>();
            transaction->transactionIdentifier = entry["id"].asString();
            transaction->payment.productIdentifier = entry["product"].isString() ? entry["product"].asString() : "";
            transaction->transactionState = entry["state"].isInt() && entry["state"].asInt() == 3
                                                ? SKPaymentTransactionState::Restored
                                                : SKPaymentTransactionState::Purchased;
            transaction->transactionReceipt = entry["receipt"].asString();
            m_transactions.push_back(transaction);
        }
    } catch (const std::exception&) {
        logCall("transactions.json is not readable; starting empty");
        m_transactions.clear();
    }
}

} // namespace store_kit
