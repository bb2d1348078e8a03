// Basic types and status codes of the component layer. The layout follows
// the XPCOM conventions the host application expects: 32-bit statuses with
// the failure bit on top, UTF-16 characters, plain 32-bit integers.
#pragma once
#include <cstdint>

typedef uint32_t nsresult;
typedef int32_t PRInt32;
typedef uint32_t PRUint32;
typedef int32_t PRBool;
typedef char16_t PRUnichar;
typedef uint32_t nsrefcnt;

#define PR_TRUE 1
#define PR_FALSE 0
#define PR_UINT32_MAX 0xFFFFFFFFu

#define NS_OK 0u
#define NS_ERROR_BASE 0xC1F30000u
#define NS_ERROR_NOT_INITIALIZED 0xC1F30001u
#define NS_ERROR_NOT_IMPLEMENTED 0x80004001u
#define NS_NOINTERFACE 0x80004002u
#define NS_ERROR_NO_INTERFACE NS_NOINTERFACE
#define NS_ERROR_NULL_POINTER 0x80004003u
#define NS_ERROR_FAILURE 0x80004005u
#define NS_ERROR_OUT_OF_MEMORY 0x8007000Eu
#define NS_ERROR_INVALID_ARG 0x80070057u
#define NS_ERROR_NO_AGGREGATION 0x80040110u
#define NS_ERROR_FACTORY_NOT_REGISTERED 0x80040154u

#define NS_FAILED(r) (((r) & 0x80000000u) != 0)
#define NS_SUCCEEDED(r) (!NS_FAILED(r))

// The one symbol a component library exports, with C linkage and visible
// from outside the library.
#define NS_EXPORT_C extern "C" __attribute__((visibility("default")))
