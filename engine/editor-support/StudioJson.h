// The one way the editor readers include RapidJSON.
//
// Editor files are untrusted: a member of an unexpected kind must never stop the process.
// RapidJSON's own assertion would abort on such a read, so it is turned off here, and every
// read goes through DictionaryHelper, which checks the kind first and gives the caller's
// default. Include this header, never RapidJSON's directly, in every editor reader.
#pragma once

#ifndef RAPIDJSON_ASSERT
#define RAPIDJSON_ASSERT(x) ((void)0)
#endif
#ifndef RAPIDJSON_HAS_STDSTRING
#define RAPIDJSON_HAS_STDSTRING 1
#endif

#include <rapidjson/document.h>
