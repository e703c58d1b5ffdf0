// Purchases through the device's store (our stand-in, game/Interface/StoreKit.h): asks the
// store for the product, pays for it, and hands the receipt of a purchased transaction to the
// payment server's client. The purchase context (order serial, server, user id, verify text)
// and the last receipt are kept in the user defaults ("iap_last_*") so that the scripts can
// send a receipt again when its verification did not get through; only a receipt of that order
// (or of none known) is stored there. Each payment carries its own order in the store, so that
// its transaction, whenever delivered (a left-over given at the next start among others), is
// sent under that order and no other. Each purchased transaction's receipt is kept in a file
// of its own ("iap_receipts/<digest of the receipt>.json" in the writable directory, with its
// order) until a reply of the payment server takes it; those naming their order are sent again
// when the manager is made in a later run (where the store gives its left-overs too). A
// purchased transaction is finished only once that copy is on the disk; one whose copy could
// not be written stays unfinished, is tried again every few frames and finished once written,
// and is given again by the store at the next start if the run ends first.
// One process-wide manager; main thread only.
#pragma once

#include "game/Interface/StoreKit.h"

#include <memory>
#include <optional>
#include <string>

class InAppPurchaseManager : public store_kit::SKProductsRequestDelegate, public store_kit::SKPaymentTransactionObserver
{
public:
    // Made on the first call, when it becomes the observer of the default payment queue.
    static InAppPurchaseManager* GetPurchaseMan();
    // The copy of the signing key the payment server checks.
    static const char* verifyText();

    // Starts a purchase of productId for the order serial and the game server.
    void getProductInfo(const std::string& serial, const std::string& productId, const std::string& serverName);
    bool canMakePurchases();
    void productsRequestDidReceiveResponse(store_kit::SKProductsRequest* request,
                                           const store_kit::SKProductsResponse& response) override;
    void paymentQueueUpdatedTransactions(store_kit::SKPaymentQueue* queue,
                                         const store_kit::TransactionList& transactions) override;
    // Sends or stores the receipt of a purchased transaction. True when the receipt is on the
    // disk: only then may the transaction be finished (a store that gives it no more).
    bool paySuccessPro(const std::shared_ptr<store_kit::SKPaymentTransaction>& transaction);

    // The manager of a new run (tests): the old one stops observing and is dropped.
    static void resetForTesting();

private:
    InAppPurchaseManager() = default;

    std::shared_ptr<store_kit::SKProductsRequest> productsRequest;
    std::optional<std::string> m_servername;
    std::optional<std::string> m_serial;
    std::shared_ptr<store_kit::SKPaymentTransaction> m_trans;
    // The user id of the purchase in progress, kept with its payment.
    std::string m_orderUser;
    // Purchased transactions whose receipt could not be kept yet: tried again every few frames,
    // and finished once it is on the disk.
    static constexpr int kFramesBetweenKeepTries = 15;
    store_kit::TransactionList m_unkept;
    int m_framesToKeepTry = 0;

    void keepLater(const std::shared_ptr<store_kit::SKPaymentTransaction>& transaction);
    void postKeepRetry();
    void retryKeeping();
};

// Standard base64 with padding and no line breaks.
std::string iapBase64(const std::string& bytes);
// The payment server has taken the receipt (base64): its kept copy is removed.
void iapReceiptTaken(const std::string& receipt);
