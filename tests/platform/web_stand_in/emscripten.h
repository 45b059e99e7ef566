// Stands in for emscripten's header where web.cpp is built natively, for its
// tests and its analysis: each call to the page becomes a plain declaration
// of a C function, which the tests define, and its JavaScript is left out.
#pragma once

// NOLINTBEGIN(bugprone-macro-parentheses): the parts are a declaration's
#define EM_JS(Return, Name, Parameters, ...) extern "C" Return Name Parameters
#define EM_ASYNC_JS(Return, Name, Parameters, ...) extern "C" Return Name Parameters
// NOLINTEND(bugprone-macro-parentheses)
