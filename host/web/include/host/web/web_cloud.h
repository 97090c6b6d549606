#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/net/settings.h"
#include "platform/cloud.h"

namespace earwise {

class Resources;

// Sign-in and sync in a browser page, with the page's fetch: earwise-sync
// as the authentication service and the database (the same calls, records
// and answers as the desktop's clients), Google by the authorization code
// with PKCE in a popup or in the tab itself, coming back to the site's
// signin.html, Facebook by its device login as on the desktop, and the
// player's picture decoded by the browser.
//
// The session lives in memory only, and nothing of a provider is kept: a
// page has no secret store (what it puts in its storage is on the disk in
// the clear and readable by every script of its origin), Google gives a
// browser client no refresh token, and Facebook's device login gives an
// access token that would then be kept in the clear. A new start signs in
// again, which the provider's own sign-in in the browser makes one tap.
class WebCloud {
 public:
  struct Options {
    net::CloudSettings settings;
    // Names this profile's device to the server, which then ends the
    // device's earlier session on a sign-in; empty sends none.
    std::string deviceId;
    // The sign-in's redirect address: the site's signin.html.
    std::string returnPage;
    // The page is a secure context (https, or this machine): the providers
    // and the page's crypto need one.
    bool secureContext = false;
    // Where fetched pictures are written.
    std::filesystem::path pictureDir = "/pictures";
  };

  explicit WebCloud(Options options);
  ~WebCloud();
  WebCloud(const WebCloud&) = delete;
  WebCloud& operator=(const WebCloud&) = delete;

  // What the host hands the app.
  Cloud* cloud();
  // The resources the host's views are drawn from, for fetched pictures.
  void SetPictureResources(Resources* resources);
  // The page is online again: the writes held while it was not go now.
  void Online();
  // The provider sent the tab itself back to the site: `returned` is what
  // the attempt kept across the trip and the provider's answer, as the page
  // has them ({"pending": {...}, "answer": {...}}). The next interactive
  // Google sign-in finishes with it instead of going out again.
  void ResumeSignIn(const std::string& returned);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// An address the page may send a sign-in's requests to: https, or plain
// http to this machine (for tests), parsed as the browser parses it.
bool WebAcceptableUrl(const std::string& url);

}  // namespace earwise
