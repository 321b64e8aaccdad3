#pragma once
// Marks a pooled connection's request as holding a secret for as long as it runs, so that the
// plugin's log lines during it are replaced rather than only masked; cleared on every way out.

#include <atomic>

#include "kiv-core/src/binding/connection_pool.h"

namespace kiv {

class SecretRequest {
  public:
    SecretRequest(PooledConnection& connection, bool holds_secret) : flag_(*connection.secret_in_request) {
        flag_.store(holds_secret);
    }
    ~SecretRequest() { flag_.store(false); }
    SecretRequest(const SecretRequest&) = delete;
    SecretRequest& operator=(const SecretRequest&) = delete;

  private:
    std::atomic<bool>& flag_;
};

}  // namespace kiv
