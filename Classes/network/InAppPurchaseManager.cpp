#include "network/InAppPurchaseManager.h"

#include "base/Log.h"
#include "base/UserDefault.h"
#include "game/Interface/CCrossPlatform.h"
#include "network/CHttpAppPay.h"
#include "network/CHttpLoginAndRegist.h"
#include "network/CredentialLog.h"
#include "network/ScriptText.h"
#include "network/SigningKey.h"

using store_kit::SKPaymentQueue;
using store_kit::SKPaymentTransaction;
using store_kit::SKPaymentTransactionState;

namespace purchase_detail {
InAppPurchaseManager* g_manager = nullptr;
} // namespace purchase_detail

std::string iapBase64(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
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
        SKPaymentQueue::defaultQueue()->addTransactionObserver(purchase_detail::g_manager);
    }
    return purchase_detail::g_manager;
}

void InAppPurchaseManager::resetForTesting()
{
    InAppPurchaseManager* manager = purchase_detail::g_manager;
    purchase_detail::g_manager = nullptr;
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
    defaults->setStringForKey("iap_last_serial", serial);
    defaults->setStringForKey("iap_last_servername", serverName);
    defaults->setStringForKey("iap_last_uid", uid);
    defaults->setStringForKey("iap_last_verifystr", verifyText());
    defaults->flush();
    m_servername = serverName;
    m_serial = serial;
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
    if (productsRequest.get() == request) {
        productsRequest.reset();
    }
    if (response.products.empty()) {
        CCrossPlatform::StopLoading();
        lyra::log("%s", "无法获取产品信息，无法购买");
        return;
    }
    SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment::paymentWithProduct(response.products.front()));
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
    lyra::UserDefault* defaults = lyra::UserDefault::getInstance();
    // Once the transaction is finished in the store, until the payment server has accepted the
    // receipt, the user defaults hold the only copy.
    defaults->setStringForKey("iap_last_receipt", receipt);
    const bool kept = defaults->flush();
    if (m_serial && m_servername) {
        const std::string serial = *m_serial;
        const std::string server = *m_servername;
        m_serial.reset();
        m_servername.reset();
        CHttpAppPay::GetHttpAppPay()->sendAppPayRequest(serial, server, CHttpLoginAndRegist::GetLARObj()->GetUID(),
                                                        verifyText(), receipt);
        return kept;
    }
    // Whoever reads the receipt could claim the purchase: the scripts resend the stored copy.
    lyra::log("b64NsReceipt:%s", credential_log::masked(receipt).c_str());
    return kept;
}
