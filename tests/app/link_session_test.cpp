// The link command as the program's run session owns it: registered for kind 3, its cookie
// store emptied by each run, a stop request and the socket-wait setting reaching its client.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/program.h"
#include "app/run_session.h"
#include "support/http_shop.h"

namespace {

TEST(LinkSession, RunSessionRunsLinkCommandsWithTheRunsCookies) {
  testing_support::TempDir home;
  setenv("TRANZO_HOME", home.Path().c_str(), 1);
  testing_support::ShopHttpServer shop;
  UiHost ui;
  TProgram program(ui);
  TRunSession session(program);
  program.Soubor.Server = shop.HostPort();
  program.Soubor.RemotePath = "/obchod";
  for (const char* page : {"scripts/login.asp", "scripts/need_login.asp"}) {
    TPrikaz command;
    command.Kind = pk_Link;
    command.Enabled = true;
    command.Description = page;
    command.Strings[0] = page;
    program.Commands.Add(command);
  }
  session.Link().Cookies.StoreCookie({"Set-Cookie: OLD=1"});

  session.RunOrStop();

  EXPECT_TRUE(session.Interpreter().LastResult);
  auto requests = shop.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Cookie"), "");
  EXPECT_EQ(requests[1].Header("Cookie"), "$Version=0; SID=42; $Path=/");

  session.Services().Network->AbortNetwork();
  EXPECT_TRUE(session.Link().HTTP.Konec);
  ASSERT_TRUE(program.SettingsTarget);
  program.SettingsTarget->ApplyWaitForSocket(false);
  EXPECT_FALSE(session.Link().HTTP.Reading.CekatNaSocket);
  unsetenv("TRANZO_HOME");
}

}  // namespace
