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
      effect: S.realistic,
    };
  }

  // A few jagged rays and a ring around an impact near the centre, in the
  // 3600 x 2400 canvas units of the launcher's timeline.
  function crackedGlass() {
    const cx = 1800, cy = 1150;
    const path = (points) => "M" + points.map(([x, y]) => Math.round(x) + "," + Math.round(y)).join(" ") + " ";
    let rays = "", rings = "", splinters = "";
    for (let k = 0; k < 9; k++) {
      const angle = (k / 9) * 2 * Math.PI + 0.3;
      const points = [];
      for (let i = 0; i <= 14; i++) {
        const r = 40 + i * 110;
        const wobble = (i % 2 ? 1 : -1) * 0.05;
        points.push([cx + r * Math.cos(angle + wobble), cy + r * Math.sin(angle + wobble)]);
      }
      rays += path(points);
    }
    const ring = [];
    for (let i = 0; i <= 8; i++) ring.push([cx + 300 * Math.cos(i * 0.5), cy + 300 * Math.sin(i * 0.5)]);
    rings += path(ring);
    for (let i = 0; i < 12; i++) splinters += path([[cx + 60 * i, cy - 400], [cx + 60 * i + 25, cy - 440], [cx + 60 * i + 40, cy - 390]]);
    const hole = [];
    for (let i = 0; i < 14; i++) hole.push([cx + 45 * Math.cos(i / 14 * 2 * Math.PI), cy + 38 * Math.sin(i / 14 * 2 * Math.PI)]);
    return { type: "nickname-effect", invert: false, glass: { rays, rings, splinters, hole: path(hole) + "Z" } };
  }

  window.addEventListener("load", async () => {
    const view = new URLSearchParams(location.search).get("view") || "main";
    await loadPage();
    standIn.deliver(views()[view] || window.pageStates.realistic);
    if (view === "settings") document.getElementById("btn-settings").click();
    if (view === "effect") standIn.deliver(crackedGlass());
  });
})();
