/*
 * Carries a purchase from the product request to a receipt the payment server has taken.
 * getProductInfo stores the context and asks for the product, the response handler pays with the
 * order written into the payment, and the transaction that comes back has its receipt written to a
 * file and sent. A purchased transaction whose file could not be written waits in a list that a
 * self-reposting retry works through. The files link one run to the next: making the manager sends
 * those with an order again, then starts observing the queue, and iapReceiptTaken finds a file by
 * recomputing its name from the receipt.
 */
#include "network/InAppPurchaseManager.h"

#include "base/Log.h"
#include "base/Scheduler.h"
#include "base/UserDefault.h"
#include "crypto/MD5.h"
#include "game/Interface/CCrossPlatform.h"
#include "network/CHttpAppPay.h"
#include "network/CHttpLoginAndRegist.h"
#include "network/CredentialLog.h"
#include "network/ScriptText.h"
#include "network/SigningKey.h"
#include "platform/FileReplace.h"
#include "platform/FileUtils.h"

#include <json/json.h>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using store_kit::SKPaymentQueue;
using store_kit::SKPaymentTransaction;
using store_kit::SKPaymentTransactionState;

namespace purchase_detail {
InAppPurchaseManager* g_manager = nullptr;
// Retries posted by an earlier manager are dropped once it is replaced.
unsigned g_generation = 0;

// The order a payment was made for, kept with the payment in the store (its
// applicationUsername), so that its transaction, whenever it is delivered, is sent under it.
struct Order
{
    std::string serial;
    std::string server;
    std::string user;
};

// Uses the same keys as keepReceipt, so orderOf can read both a payment's text and a kept file.
std::string orderText(const Order& order)
{
    Json::Value value(Json::objectValue);
    value["ordersn"] = order.serial;
    value["server"] = order.server;
    value["user"] = order.user;
    return Json::FastWriter().write(value);
}

// Answers false, leaving order untouched, for an empty text, one that is not a JSON object, or one
// whose serial or server is missing or not a string; a missing user becomes the empty string. The
// root's type is tested before its members because jsoncpp refuses to index an array or a number
// by name.
bool orderOf(const std::string& text, Order& order)
{
    Json::Value value;
    try {
        if (text.empty() || !Json::Reader().parse(text, value) || !value.isObject() ||
            !value["ordersn"].isString() || !value["server"].isString()) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    order.serial = value["ordersn"].asString();
    order.server = value["server"].asString();
    order.user = value["user"].isString() ? value["user"].asString() : "";
    return true;
}

std::string keptReceiptsDirectory()
{
    std::string dir = lyra::FileUtils::getInstance()->getWritablePath();
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir + "iap_receipts/";
}

// One file per receipt, named by its digest: the reply that carried it finds it again.
std::string keptReceiptPath(const std::string& receipt)
{
    // The same receipt gives the same name, so keeping it twice replaces one file instead of
    // adding another.
    return keptReceiptsDirectory() + MD5(receipt).md5() + ".json";
}

bool keepReceipt(const std::string& transaction, const std::string& receipt, const Order* order, std::string& why)
{
    // The result of mkdir is not looked at, since an existing directory makes it fail too; if the
    // directory could not be made, replaceFile fails and the caller learns it from there.
    const std::string dir = keptReceiptsDirectory();
    ::mkdir(dir.c_str(), 0700);
    Json::Value value(Json::objectValue);
    value["transaction"] = transaction;
    value["receipt"] = receipt;
    // Without an order the receipt is still kept, but keptReceiptsWithOrders passes over the file,
    // so it is not sent at the next start.
    if (order) {
        value["ordersn"] = order->serial;
        value["server"] = order->server;
        value["user"] = order->user;
    }
    return lyra::replaceFile(keptReceiptPath(receipt), Json::StyledWriter().write(value), 0600, &why);
}

// The kept receipts that name their order, as (order, receipt).
std::vector<std::pair<Order, std::string>> keptReceiptsWithOrders()
{
    std::vector<std::string> names;
    const std::string dir = keptReceiptsDirectory();
    if (DIR* listing = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            // A digest of 32 characters plus 5 for .json makes 37. The size is tested first
            // because compare throws when its start lies past the end of a shorter name.
            if (name.size() == 32 + 5 && name.compare(32, std::string::npos, ".json") == 0) {
                names.push_back(name);
            }
        }
        ::closedir(listing);
    }
    // readdir promises no order; sorting makes the sequence repeatable, by digest and not by time
    // of purchase.
    std::sort(names.begin(), names.end());
    std::vector<std::pair<Order, std::string>> kept;
    for (const std::string& name : names) {
        std::string bytes;
        bool exists = false;
        Json::Value value;
        Order order;
        try {
            // The object is written out again so that orderOf can check its fields. A file that
            // cannot be read or lacks a receipt or an order is skipped and stays on the disk, and
            // the others are still returned.
            if (!lyra::readWholeFile(dir + name, bytes, exists) || !exists || !Json::Reader().parse(bytes, value) ||
                !value.isObject() || !value["receipt"].isString() ||
                !orderOf(Json::FastWriter().write(value), order)) {
                continue;
            }
        } catch (const std::exception&) {
            continue;
        }
        kept.emplace_back(order, value["receipt"].asString());
    }
    return kept;
}
} // namespace purchase_detail

void iapReceiptTaken(const std::string& receipt)
{
    // An empty text has a digest too, so without this test it would name a file.
    if (!receipt.empty()) {
        ::unlink(purchase_detail::keptReceiptPath(receipt).c_str());
    }
}

// Turns 3 bytes into 4 characters of 6 bits each: Man becomes TWFu. An incomplete last group is
// padded, so Ma becomes TWE= and M becomes TQ==.
std::string iapBase64(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for inputs under 2 bytes. The
    // casts to unsigned char stop bytes from 0x80 up from being sign-extended over their
    // neighbours' bits.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

InAppPurchaseManager* InAppPurchaseManager::GetPurchaseMan()
{
    if (!purchase_detail::g_manager) {
        purchase_detail::g_manager = new InAppPurchaseManager();
        // The receipts a payment server has not taken yet, each under its own order: sent
        // again in every later run, until one of the server's answers takes it.
        for (const auto& [order, receipt] : purchase_detail::keptReceiptsWithOrders()) {
            CHttpAppPay::GetHttpAppPay()->sendAppPayRequest(order.serial, order.server, order.user, verifyText(),
                                                            receipt);
        }
        // Observing starts after the kept files were listed: a left-over delivered from here on
        // writes its own file and is sent by paySuccessPro, not by the loop above as well.
        SKPaymentQueue::defaultQueue()->addTransactionObserver(purchase_detail::g_manager);
    }
    return purchase_detail::g_manager;
}

void InAppPurchaseManager::resetForTesting()
{
    InAppPurchaseManager* manager = purchase_detail::g_manager;
    purchase_detail::g_manager = nullptr;
    // Retries already queued hold the old number and do nothing, even if a new manager exists when
    // they run.
    ++purchase_detail::g_generation;
    if (manager) {
        SKPaymentQueue::defaultQueue()->removeTransactionObserver(manager);
        if (manager->productsRequest) {
            manager->productsRequest->cancel();
        }
        delete manager;
    }
}

const char* InAppPurchaseManager::verifyText()
{
    return account_signing::kSigningKey;
}

bool InAppPurchaseManager::canMakePurchases()
{
    return SKPaymentQueue::canMakePayments();
}

void InAppPurchaseManager::getProductInfo(const std::string& serial, const std::string& productId,
                                          const std::string& serverName)
{
    // Tested before anything changes, so a refused purchase leaves the stored context and the
    // current order as they were.
    if (!canMakePurchases()) {
        script_text::callNoResult("msg_confirm_dialog", "您已禁止应用内支付，暂时无法完成购买，请在手机系统设置中开启");
        CCrossPlatform::StopLoading();
        return;
    }
    if (m_trans) {
        std::shared_ptr<SKPaymentTransaction> held = m_trans;
        m_trans.reset();
        SKPaymentQueue::defaultQueue()->finishTransaction(held);
    }
    const std::string uid = CHttpLoginAndRegist::GetLARObj()->GetUID();
    lyra::UserDefault* defaults = lyra::UserDefault::getInstance();
    // Flushed before the store is asked, so the scripts find the order's context even if the run
    // ends during the payment.
    defaults->setStringForKey("iap_last_serial", serial);
    defaults->setStringForKey("iap_last_servername", serverName);
    defaults->setStringForKey("iap_last_uid", uid);
    defaults->setStringForKey("iap_last_verifystr", verifyText());
    defaults->flush();
    m_servername = serverName;
    m_serial = serial;
    m_orderUser = uid;
    if (productsRequest) {
        // A request still in flight answers nobody now.
        productsRequest->cancel();
    }
    productsRequest = store_kit::SKProductsRequest::initWithProductIdentifiers({productId});
    productsRequest->setDelegate(this);
    productsRequest->start();
}

void InAppPurchaseManager::productsRequestDidReceiveResponse(store_kit::SKProductsRequest* request,
                                                             const store_kit::SKProductsResponse& response)
{
    // Only the current request is cleared: an answer from an earlier one must not drop its
    // replacement. The pointer is not used afterwards, since the reset may free the request.
    if (productsRequest.get() == request) {
        productsRequest.reset();
    }
    if (response.products.empty()) {
        CCrossPlatform::StopLoading();
        lyra::log("%s", "无法获取产品信息，无法购买");
        return;
    }
    store_kit::SKPayment payment = store_kit::SKPayment::paymentWithProduct(response.products.front());
    // Both are set by getProductInfo and cleared when the receipt of that order arrives. A payment
    // made without them carries no order, and its receipt is left to the scripts to send.
    if (m_serial && m_servername) {
        payment.applicationUsername = purchase_detail::orderText({*m_serial, *m_servername, m_orderUser});
    }
    SKPaymentQueue::defaultQueue()->addPayment(payment);
    // The script chooses whether the loading display ends here or stays until the transaction is
    // purchased, failed or restored.
    if (script_text::callBool("G_GetIsStopLoadingWhenWaitAppStore")) {
        CCrossPlatform::StopLoading();
    }
}

void InAppPurchaseManager::paymentQueueUpdatedTransactions(SKPaymentQueue* queue,
                                                           const store_kit::TransactionList& transactions)
{
    for (const std::shared_ptr<SKPaymentTransaction>& transaction : transactions) {
        switch (transaction->transactionState) {
        case SKPaymentTransactionState::Purchasing:
            lyra::log("%s", "商品添加进列表");
            break;
        case SKPaymentTransactionState::Purchased: {
            lyra::log("%s", "交易成功");
            const std::string notice = script_text::callOrEmpty("GetString", "app_pay_notice");
            script_text::callNoResult("msg_confirm_dialog", notice.c_str());
            m_trans = transaction;
            if (paySuccessPro(transaction)) {
                queue->finishTransaction(transaction);
            } else {
                // A finished transaction is gone from the store: until its receipt is on the
                // disk, the store keeps it, to give it again at the next start.
                lyra::log("the receipt of %s is not on the disk: the transaction stays unfinished",
                          transaction->transactionIdentifier.c_str());
                keepLater(transaction);
            }
            m_trans.reset();
            CCrossPlatform::StopLoading();
            break;
        }
        case SKPaymentTransactionState::Failed:
            lyra::log("%s", "交易失败");
            queue->finishTransaction(transaction);
            m_trans.reset();
            CCrossPlatform::StopLoading();
            break;
        case SKPaymentTransactionState::Restored:
            lyra::log("%s", "已经购买过该产品");
            queue->finishTransaction(transaction);
            m_trans.reset();
            CCrossPlatform::StopLoading();
            break;
        }
    }
}

bool InAppPurchaseManager::paySuccessPro(const std::shared_ptr<SKPaymentTransaction>& transaction)
{
    const std::string receipt = iapBase64(transaction->transactionReceipt);
    purchase_detail::Order order;
    const bool ordered = purchase_detail::orderOf(transaction->payment.applicationUsername, order);
    lyra::UserDefault* defaults = lyra::UserDefault::getInstance();
    // The scripts send the stored receipt again with the stored order: only a receipt of that
    // order (or of none known) goes there, never another order's.
    if (!ordered || (order.serial == defaults->getStringForKey("iap_last_serial") &&
                     order.server == defaults->getStringForKey("iap_last_servername"))) {
        // With A2 stored as the last serial, a left-over of A1 does not touch iap_last_receipt,
        // but it still gets its own file and is sent as A1 below.
        defaults->setStringForKey("iap_last_receipt", receipt);
        defaults->flush();
    }
    // Once the transaction is finished in the store, until the payment server has taken the
    // receipt, this is the only copy: one of its own for each transaction.
    std::string why;
    const bool kept = purchase_detail::keepReceipt(transaction->transactionIdentifier, receipt,
                                                   ordered ? &order : nullptr, why);
    // A failed write does not stop the sending; the false answer only makes the caller hold the
    // transaction open.
    if (!kept) {
        lyra::log("the receipt of %s could not be kept: %s", transaction->transactionIdentifier.c_str(), why.c_str());
    }
    if (ordered) {
        // Serial and server must both match, so a left-over of another order does not clear the
        // context that a pending product response still needs for its payment.
        if (m_serial && m_servername && *m_serial == order.serial && *m_servername == order.server) {
            // The purchase in progress is over.
            m_serial.reset();
            m_servername.reset();
        }
        CHttpAppPay::GetHttpAppPay()->sendAppPayRequest(order.serial, order.server, order.user, verifyText(),
                                                        receipt);
        return kept;
    }
    // Whoever reads the receipt could claim the purchase: the scripts resend the stored copy.
    lyra::log("b64NsReceipt:%s", credential_log::masked(receipt).c_str());
    return kept;
}

void InAppPurchaseManager::keepLater(const std::shared_ptr<SKPaymentTransaction>& transaction)
{
    m_unkept.push_back(transaction);
    // Only the first entry starts the chain of retries. While the list holds more, a retry is
    // already posted, and a second chain would run the countdown twice as fast.
    if (m_unkept.size() == 1) {
        postKeepRetry();
    }
}

void InAppPurchaseManager::postKeepRetry()
{
    // The number is captured instead of this, because the manager may be deleted before the
    // function runs.
    const unsigned generation = purchase_detail::g_generation;
    lyra::Scheduler::performFunctionInMainThread([generation] {
        if (generation == purchase_detail::g_generation && purchase_detail::g_manager) {
            purchase_detail::g_manager->retryKeeping();
        }
    });
}

void InAppPurchaseManager::retryKeeping()
{
    // A write that failed is tried again every few frames, not at every one: what made it fail
    // (a full disk, something at the directory's name) seldom goes at once.
    if (m_framesToKeepTry > 0) {
        // The count starts at 0, so the first posted call tries at once; after a failure 15 calls
        // count down to 0 and the 16th writes again.
        --m_framesToKeepTry;
        postKeepRetry();
        return;
    }
    m_framesToKeepTry = kFramesBetweenKeepTries;
    // Taken out first: finishing a transaction calls out into the store.
    store_kit::TransactionList waiting;
    waiting.swap(m_unkept);
    store_kit::TransactionList keptNow;
    for (auto& transaction : waiting) {
        const std::string receipt = iapBase64(transaction->transactionReceipt);
        purchase_detail::Order order;
        const bool ordered = purchase_detail::orderOf(transaction->payment.applicationUsername, order);
        std::string why;
        if (purchase_detail::keepReceipt(transaction->transactionIdentifier, receipt, ordered ? &order : nullptr,
                                         why)) {
            keptNow.push_back(std::move(transaction));
        } else {
            m_unkept.push_back(std::move(transaction));
        }
    }
    // Posted before the finishing below: if that brings in another unkept transaction, keepLater
    // sees a filled list and adds no second chain, or an empty one and starts it.
    if (!m_unkept.empty()) {
        postKeepRetry();
    }
    for (const auto& transaction : keptNow) {
        lyra::log("the receipt of %s is on the disk now: the transaction is finished",
                  transaction->transactionIdentifier.c_str());
        SKPaymentQueue::defaultQueue()->finishTransaction(transaction);
    }
}
