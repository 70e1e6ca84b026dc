// Loads the shipped page into this document without copying it: its markup
// is fetched and moved in, its style sheets and scripts are added in their
// order, so the page runs exactly as shipped but after the stand-in channel.
(function () {
  "use strict";

  function loadInOrder(sources) {
    return sources.reduce((previous, src) => previous.then(() => new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = src;
      script.async = false;
      script.onload = resolve;
      script.onerror = () => reject(new Error("cannot load " + src));
      document.head.appendChild(script);
    })), Promise.resolve());
  }

  window.loadPage = async function loadPage() {
    const response = await fetch("/design/index.html");
    const markup = await response.text();
    const page = new DOMParser().parseFromString(markup, "text/html");
    const policy = page.querySelector('meta[http-equiv="Content-Security-Policy"]');
    const sheets = [...page.querySelectorAll('link[rel="stylesheet"]')].map((link) => link.getAttribute("href"));
    const scripts = [...page.querySelectorAll("script")].map((script) => script.getAttribute("src"));
    const loaded = sheets.map((href) => new Promise((resolve) => {
      const link = document.createElement("link");
      link.rel = "stylesheet";
      link.href = href;
      link.onload = resolve;
      link.onerror = resolve;
      document.head.appendChild(link);
    }));
    for (const node of [...page.body.childNodes]) document.body.appendChild(document.adoptNode(node));
    await Promise.all(loaded);
    await loadInOrder(scripts);
    return { policy: policy ? policy.getAttribute("content") : "", scripts, sheets };
  };
})();
