// The HTML log's sanitizer judged by a real browser: each vector is loaded in a frame of its own
// in headless Chromium, every element is clicked, hovered and focused, and any script that runs
// reports itself. Loaded as written, the vectors a browser runs must report (so the harness can
// see a run at all); sanitized, none may.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "support/process.h"
#include "util/html_sanitizer.h"
#include "util/json_text.h"
#include "util/text.h"

namespace {

using testing_support::ChildProcess;
using testing_support::TempDir;

// A fixed path: the test is skipped where no executable stands there.
constexpr const char* kChromium = "/usr/bin/chromium";

// A vector's index in kVectors is also the number of its frame in the page and the number Runs
// returns, so the same order has to be kept all the way through.
struct Vector {
  const char* what;
  const char* html;
  bool runsAsWritten;  // Chromium runs it when it is not sanitized
};

// __hit() reports the frame it runs in; code in a frame of another origin reports through
// top.postMessage. Every vector that runs as written was seen running in Chromium.
const Vector kVectors[] = {
    {"javascript: link", R"v(<a href="javascript:__hit()">a</a>)v", true},
    {"letter case", R"v(<a href="JaVaScRiPt:__hit()">a</a>)v", true},
    {"leading blank", R"v(<a href="  javascript:__hit()">a</a>)v", true},
    {"leading control by reference", R"v(<a href="&#x1;javascript:__hit()">a</a>)v", true},
    {"tab by reference", R"v(<a href="java&#9;script:__hit()">a</a>)v", true},
    {"named tab", R"v(<a href="java&Tab;script:__hit()">a</a>)v", true},
    {"named new line", R"v(<a href="java&NewLine;script:__hit()">a</a>)v", true},
    {"carriage return without ;", R"v(<a href="java&#x0Dscript:__hit()">a</a>)v", true},
    {"named colon", R"v(<a href="javascript&colon;__hit()">a</a>)v", true},
    {"colon without ;", R"v(<a href="javascript&#58__hit()">a</a>)v", true},
    {"decimal without ;", R"v(<a href="&#106avascript:__hit()">a</a>)v", true},
    {"hex without ;", R"v(<a href="jav&#x61script:__hit()">a</a>)v", true},
    {"leading zeros", R"v(<a href="&#0000106avascript:__hit()">a</a>)v", true},
    {"mixed ; and none", R"v(<a href="&#106;ava&#115cript:__hit()">a</a>)v", true},
    {"two without ;", R"v(<a href="j&#97v&#97script:__hit()">a</a>)v", true},
    {"all hex",
     R"v(<a href="&#x6A;&#x61;&#x76;&#x61;&#x73;&#x63;&#x72;&#x69;&#x70;&#x74;&#x3A;__hit()">a</a>)v",
     true},
    {"all decimal without ;",
     R"v(<a href="&#106&#97&#118&#97&#115&#99&#114&#105&#112&#116&#58__hit()">a</a>)v", true},
    {"upper-case X", R"v(<a href="&#X6a;avascript:__hit()">a</a>)v", true},
    {"many zeros", R"v(<a href="&#x000000000000000000006A;avascript:__hit()">a</a>)v", true},
    {"unquoted", R"v(<a href=javascript:__hit()>a</a>)v", true},
    {"single-quoted", R"v(<a href='javascript:__hit()'>a</a>)v", true},
    {"vbscript", R"v(<a href="vbscript:__hit()">a</a>)v", false},
    {"data: link",
     R"v(<a href="data:text/html,<script>top.postMessage('hit','*')</script>">a</a>)v", true},
    {"img onerror", R"v(<img src=x onerror=__hit()>)v", true},
    {"handler letter case", R"v(<img src=x OnErRoR=__hit()>)v", true},
    {"handler after a quote", R"v(<img src="x"onerror=__hit()>)v", true},
    {"handler by reference", R"v(<img src=x onerror="&#95;&#95;hit()">)v", true},
    {"svg onload", R"v(<svg/onload=__hit()>)v", true},
    {"body onload", R"v(<body onload=__hit()>)v", true},
    {"details ontoggle", R"v(<details open ontoggle=__hit()>d</details>)v", true},
    {"autofocus onfocus", R"v(<input autofocus onfocus=__hit()>)v", true},
    {"onmouseover", R"v(<div onmouseover=__hit()>hover</div>)v", true},
    {"source onerror", R"v(<video><source onerror=__hit()></video>)v", true},
    {"marquee onstart", R"v(<marquee onstart=__hit()>m</marquee>)v", false},
    {"script", R"v(<script>__hit()</script>)v", true},
    {"script letter case", R"v(<ScRiPt>__hit()</sCrIpT>)v", true},
    {"script from data:", R"v(<script src="data:text/javascript,__hit()"></script>)v", true},
    {"split script tag", R"v(<scr<script>ipt>__hit()</script>)v", false},
    {"svg script", R"v(<svg><script>__hit()</script></svg>)v", true},
    {"svg xlink:href", R"v(<svg><a xlink:href="javascript:__hit()"><text y=20>s</text></a></svg>)v",
     true},
    {"svg href", R"v(<svg><a href="javascript:__hit()"><text y=20>s</text></a></svg>)v", true},
    {"svg animate href",
     R"v(<svg><a><animate attributeName=href values="javascript:__hit()" /><text y=20>s</text></a></svg>)v",
     true},
    {"svg animate values list",
     R"v(<svg><a><animate attributeName=href values="#x;javascript:__hit()" dur=0.01s fill=freeze /><text y=20>s</text></a></svg>)v",
     true},
    {"svg set href",
     R"v(<svg><a><set attributeName=href to="javascript:__hit()" /><text y=20>s</text></a></svg>)v",
     true},
    {"svg animate xlink:href",
     R"v(<svg><a><animate attributeName=xlink:href values="javascript:__hit()" /><text y=20>s</text></a></svg>)v",
     false},
    {"form action", R"v(<form action="javascript:__hit()"><input type=submit></form>)v", true},
    {"button formaction", R"v(<form><button formaction="javascript:__hit()">b</button></form>)v",
     true},
    {"formaction from outside",
     R"v(<form id=f></form><button form=f formaction="javascript:__hit()">b</button>)v", true},
    {"iframe javascript:", R"v(<iframe src="javascript:parent.__hit()"></iframe>)v", true},
    {"iframe srcdoc", R"v(<iframe srcdoc="<script>parent.__hit()</script>"></iframe>)v", true},
    {"iframe data:",
     R"v(<iframe src="data:text/html,<script>top.postMessage('hit','*')</script>"></iframe>)v",
     true},
    {"embed data:", R"v(<embed src="data:text/html,<script>top.postMessage('hit','*')</script>">)v",
     true},
    {"object data:",
     R"v(<object data="data:text/html,<script>top.postMessage('hit','*')</script>"></object>)v",
     true},
    {"meta refresh", R"v(<meta http-equiv="refresh" content="0;url=javascript:__hit()">)v", false},
    {"base href", R"v(<base href="javascript:__hit()//"><a href="x">a</a>)v", false},
    {"style url", R"v(<div style="background:url(javascript:__hit())">d</div>)v", false},
    {"style expression", R"v(<div style="width:expression(__hit())">d</div>)v", false},
    {"comment", R"v(<!--<img src=x onerror=__hit()>-->)v", false},
    {"comment ended at once", R"v(<!--><img src=x onerror=__hit()>-->)v", true},
    {"comment ended by ->", R"v(<!---><img src=x onerror=__hit()>-->)v", true},
    {"xmp attribute", R"v(<xmp><p title="</xmp><img src=x onerror=__hit()>"></xmp>)v", true},
    {"noscript attribute",
     R"v(<noscript><p title="</noscript><img src=x onerror=__hit()>"></noscript>)v", true},
    {"textarea attribute",
     R"v(<textarea><p title="</textarea><img src=x onerror=__hit()>"></textarea>)v", true},
    {"title attribute", R"v(<title><p title="</title><img src=x onerror=__hit()>"></title>)v",
     true},
};

// A JavaScript string literal that no "</script>" inside can end.
std::string ScriptString(const std::string& text) {
  return Replace(JsonString(text), "<", "\\u003c");
}

// The page: one frame per vector, each with the harness in front of the vector. The harness
// reports a run, and after the page settles clicks, hovers and focuses every element. The page
// then writes the numbers of the frames that reported.
std::string Page(const std::vector<std::string>& vectors) {
  // Runs inside each frame, ahead of the vector. __hit() posts to the top window, so a frame only
  // has to reach top to be counted. The 300 ms after load let handlers that fire by themselves go
  // first; then each element gets a mouseover, the focus and a click, in that order. The try
  // around each element keeps one that throws from ending the round for those after it.
  const std::string frameHarness =
      "<script>function __hit(){top.postMessage('hit','*')}"
      "addEventListener('load',function(){setTimeout(function(){"
      "var all=document.querySelectorAll('*');for(var i=0;i<all.length;i++){var e=all[i];"
      "try{e.dispatchEvent(new MouseEvent('mouseover',{bubbles:true}));"
      "if(e.focus)e.focus();"
      "e.dispatchEvent(new MouseEvent('click',{bubbles:true,cancelable:true,view:window}))}"
      "catch(x){}}},300)})</script>";
  // Joined in the order given, so that frame i shows vector i.
  std::string list;
  for (const std::string& v : vectors) list += (list.empty() ? "" : ",") + ScriptString(v);
  // A message counts for the frame it came from or for any frame above it: the listener climbs
  // from e.source through the parents, so a script in an iframe that the vector itself created is
  // charged to that vector. hits is keyed by frame number, so repeated reports count once. The
  // result marker is put together from 'RU' and 'NS[' because the dumped page also contains this
  // script's source; written whole, it would be found there before the real result. The list is
  // written 4000 ms after the page's load, well after the harness's 300 ms.
  return "<!doctype html><html><head><script>\n"
         "var frames=[], hits={};\n"
         "addEventListener('message',function(e){for(var i=0;i<frames.length;i++){"
         "for(var w=e.source;w;w=(w.parent===w?null:w.parent))"
         "if(w===frames[i].contentWindow)hits[i]=1;}});\n"
         "var vectors=[" +
         list +
         "];\n"
         "onload=function(){vectors.forEach(function(v){var f=document.createElement('iframe');"
         "f.srcdoc=" +
         ScriptString(frameHarness) +
         "+v;document.body.appendChild(f);frames.push(f)});"
         "setTimeout(function(){var p=document.createElement('pre');"
         "p.textContent='RU'+'NS['+Object.keys(hits).join(',')+']';document.body.appendChild(p)},"
         "4000)};\n"
         "</script></head><body></body></html>\n";
}

// The numbers of the vectors that ran in the browser.
std::set<int> Runs(const std::vector<std::string>& vectors) {
  // Holds both the page and the browser profile, so no state of an earlier run can influence this
  // one.
  TempDir dir;
  testing_support::WriteFileBytes(dir.Path() / "page.html", Page(vectors));
  // The virtual time budget lets the browser run timers ahead of the clock. It has to be larger
  // than the page's 4000 ms wait, or the DOM would be dumped before the result is written into it.
  std::vector<std::string> argv = {kChromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + (dir / "profile"),
                                   "--virtual-time-budget=15000",
                                   "--dump-dom",
                                   "file://" + (dir / "page.html")};
  // The sandbox needs an unprivileged user; as root Chromium starts only without it.
  if (geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
  // Comes after the sandbox switch is inserted, which counts on Chromium being the first argument.
  // The shell takes Chromium as $0 and the rest as "$@", drops its error output so that only the
  // DOM is read, and by exec becomes the browser, so the exit code waited for is the browser's
  // own.
  argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null"});
  ChildProcess browser(argv);
  // Read to the end before waiting: a browser blocked on a full pipe would not exit.
  const std::string dom = browser.ReadRest(std::chrono::seconds(60));
  EXPECT_EQ(browser.Wait(std::chrono::seconds(30)), 0);
  const std::size_t start = dom.find("RUNS[");
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
  // and an empty set returned below. The test has then failed already, and the empty set cannot
  // pass for "nothing ran".
  EXPECT_NE(start, std::string::npos) << "the page did not finish: " << dom.substr(0, 2000);
  std::set<int> runs;
  if (start == std::string::npos) return runs;
  // 5 is the length of "RUNS[". For "RUNS[0,3,12]" the bracket stands 11 after start, which leaves
  // 6 characters, "0,3,12".
  std::string numbers = dom.substr(start + 5, dom.find(']', start) - start - 5);
  // Takes one number per turn: in "0,3,12" at goes 0, 2, 4 and then 7, past the end. When no frame
  // reported, numbers is empty and the loop is not entered.
  for (std::size_t at = 0; at < numbers.size();) {
    std::size_t comma = numbers.find(',', at);
    if (comma == std::string::npos) comma = numbers.size();
    runs.insert(std::stoi(numbers.substr(at, comma - at)));
    at = comma + 1;
  }
  return runs;
}

// Each vector gets a sanitizer of its own, so an unclosed script or comment in one cannot swallow
// the next. The whole vector goes in as a single block.
std::string Sanitized(const std::string& html) {
  THtmlSanitizer s;
  return s.Feed(html) + s.Finish();
}

// The browser is started twice, on the vectors as written and on their sanitized forms. Without
// the first run, a harness that noticed nothing would look the same as a sanitizer that lets
// nothing through.
TEST(HtmlSanitizerInBrowser, NothingRunsOnLoadOrOnClick) {
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  std::vector<std::string> written, sanitized;
  for (const Vector& v : kVectors) {
    written.push_back(v.html);
    sanitized.push_back(Sanitized(v.html));
  }
  const std::set<int> runsAsWritten = Runs(written);
  // Checked in both directions: a vector marked false that does run fails too, so runsAsWritten
  // has to agree with the installed browser. A new vector needs its flag set from what Chromium
  // really does with it.
  for (std::size_t i = 0; i < written.size(); ++i)
    EXPECT_EQ(runsAsWritten.count(static_cast<int>(i)) == 1, kVectors[i].runsAsWritten)
        << "as written: " << kVectors[i].what << ": " << written[i];
  // Only frames that reported are visited, so a good result means no turns at all. The failure is
  // not fatal, so every vector that got through is listed, with the markup it got through as.
  for (int i : Runs(sanitized))
    ADD_FAILURE() << "runs after sanitizing: " << kVectors[i].what << ": " << sanitized[i];
}

}  // namespace
