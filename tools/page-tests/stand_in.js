// Stands in for the WebView2 channel before the page's scripts run: records
// every message the page posts (as the JSON the launcher would receive) and
// lets the tests deliver launcher messages as "message" events. Also records
// every Content-Security-Policy violation of the document.
(function () {
  "use strict";

  const listeners = [];
  const posted = [];

  const webview = {
    postMessage(message) {
      // The real channel serialises the object; a value JSON cannot carry
      // would arrive as something else, so the record holds the serialised form.
      posted.push(JSON.parse(JSON.stringify(message)));
    },
    addEventListener(type, listener) {
      if (type === "message") listeners.push(listener);
    },
    removeEventListener(type, listener) {
      const at = listeners.indexOf(listener);
      if (at >= 0) listeners.splice(at, 1);
    },
  };

  window.chrome = window.chrome || {};
  window.chrome.webview = webview;

  const violations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    violations.push({ directive: event.violatedDirective, blocked: event.blockedURI, sample: event.sample });
  });

  window.standIn = {
    posted,
    violations,
    deliver(data) {
      for (const listener of listeners.slice()) listener({ data });
    },
    take() {
      return posted.splice(0, posted.length);
    },
    listenerCount() {
      return listeners.length;
    },
  };
})();
