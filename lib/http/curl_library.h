#pragma once
// libcurl, opened when the first transfer needs it: linked into the program it would bring some
// thirty shared libraries (TLS, HTTP/2, IDN, ...) into every start, also of the commands that
// never download.

#include <curl/curl.h>

#include "lib/base/result.h"

namespace http {

// The functions of libcurl that the transfers call.
struct CurlLibrary {
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    CURLU* (*url)();
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
    CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
    void (*url_cleanup)(CURLU*);
    void (*free)(void*);
};

// Opened and initialised once for the process, from any thread; the loader's message when the
// library or one of its functions can't be found.
base::Result<const CurlLibrary*> curl_library();

}  // namespace http
