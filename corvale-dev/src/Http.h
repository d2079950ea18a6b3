#pragma once

#include "BoundedJson.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace corvale
{

/** Bodies at most this far over their limit are read and dropped, so the client still gets the answer;
    anything larger is refused before it is read and the connection closes. */
constexpr std::size_t drainAllowance = std::size_t (8) << 20;

void sendJson (httplib::Response& res, int status, const nlohmann::json& body);
void sendError (httplib::Response& res, int status, const std::string& message);
void sendHtml (httplib::Response& res, int status, const std::string& html);
void sendText (httplib::Response& res, const std::string& text, const char* contentType);
const char* reasonPhrase (int status);

enum class BodyResult
{
    ok,
    tooLarge,
    badEncoding,
    failed
};

/** Streams the body into `sink`, refusing more than `limit` bytes. */
BodyResult readBody (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                     std::size_t limit, const std::function<bool (const char*, std::size_t)>& sink);

/** Answers a body that could not be read; false when there is nothing to answer. */
bool answerBodyProblem (BodyResult result, httplib::Response& res, std::size_t limit);

/** A JSON object body; answers the error itself and returns nothing when there is one. `rawBody` keeps the
    bytes, `raws` the members read without parsing. */
std::optional<nlohmann::json> readJsonObject (const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& reader, std::size_t limit,
                                              std::string* rawBody = nullptr,
                                              std::map<std::string, RawMember>* raws = nullptr);

} // namespace corvale
