// Shows the page with one state, named by ?view=, for a screenshot.
(function () {
  "use strict";

  function views() {
    const S = window.pageStates;
    const withDialog = (dialog) => Object.assign({}, S.realistic, { dialog });
    return {
      main: S.realistic,
      busy: S.downloading,
      dialog: withDialog(S.crashDialog),
      privacy: withDialog(S.privacyDialog),
      settings: S.realistic,
      hostile: S.hostile,
    };
  }

  window.addEventListener("load", async () => {
    const view = new URLSearchParams(location.search).get("view") || "main";
    await loadPage();
    standIn.deliver(views()[view] || window.pageStates.realistic);
    if (view === "settings") document.getElementById("btn-settings").click();
  });
})();
