// The page's cases, run in order in one document; each records its outcome,
// and the list is written into the document for the runner to read.
(function () {
  "use strict";

  const results = [];
  const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const $ = (selector) => document.querySelector(selector);
  const $$ = (selector) => [...document.querySelectorAll(selector)];

  function fail(message) {
    throw new Error(message);
  }
  function eq(actual, expected, what) {
    const a = JSON.stringify(actual);
    const e = JSON.stringify(expected);
    if (a !== e) fail(what + ": expected " + e + ", got " + a);
  }
  function truthy(value, what) {
    if (!value) fail(what);
  }
  function visible(selector) {
    const node = $(selector);
    return !!node && node.getClientRects().length > 0;
  }

  async function deliver(state) {
    standIn.deliver(state);
    await tick();
  }
  function clickOn(selector) {
    const node = $(selector);
    truthy(node, "no element " + selector);
    node.click();
  }
  function mouseDown(node) {
    node.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }));
  }
  function key(name) {
    document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true }));
  }
  const with_ = (base, extra) => Object.assign({}, base, extra);

  async function check(name, body) {
    try {
      await body();
      results.push({ name, ok: true });
    } catch (error) {
      results.push({ name, ok: false, detail: String(error && error.message ? error.message : error) });
    }
  }

  const S = () => window.pageStates;

  async function run() {
    let loaded;
    try {
      loaded = await loadPage();
    } catch (error) {
      results.push({ name: "the page loads", ok: false, detail: String(error) });
      return;
    }
    await tick();

    // The runner starts a second browser that prefers reduced motion.
    if (new URLSearchParams(location.search).get("motion") === "reduced") {
      await check("with reduced motion the nickname asks for no effect and none plays", async () => {
        standIn.take();
        await deliver(S().realistic);
        const input = $("#nickname");
        input.value = "Lena_Moroz";
        input.dispatchEvent(new Event("change", { bubbles: true }));
        eq(standIn.take(), [{ type: "nickname", value: "Lena_Moroz", sound: true, reducedMotion: true }], "commit");
        await deliver({ type: "nickname-effect", invert: true, glass: { rays: "M1,1 2,2 ", rings: "", splinters: "", hole: "" } });
        truthy(!visible("#effect-layer") && $$("#effect-layer *").length === 0, "effect played");
      });
      return;
    }

    await check("posts ready once, after it listens", async () => {
      eq(standIn.take(), [{ type: "ready" }], "messages after load");
      truthy(standIn.listenerCount() >= 1, "no message listener");
    });

    await check("shows nothing of the launcher before the first state", async () => {
      truthy(!visible("#app"), "main screen visible before any state");
    });

    await check("renders hostile strings as text only", async () => {
      const scriptsBefore = $$("script").length;
      await deliver(S().hostile);
      const H = S().HOSTILE;
      truthy(window.__pwned === undefined, "hostile script ran: " + window.__pwned);
      eq($$("script").length, scriptsBefore, "script elements");
      eq($$("body style, body link, body a, body iframe, body object").length, 0, "injected elements");
      eq($$("#effect-layer *").length, 0, "elements in the effect layer");
      for (const node of $$("body *")) {
        for (const attribute of node.getAttributeNames()) {
          if (attribute.startsWith("on")) fail("event attribute " + attribute + " on " + node.tagName);
        }
        if (node.tagName === "IMG" && !/\/design\/img\/[a-z-]+\.png$/.test(node.src)) fail("foreign image " + node.src);
        if (node.tagName === "B" && node.textContent === "bold?") fail("markup from an entity text");
      }
      eq($$(".server-name").map((n) => n.textContent), [H.img, H.rtl, H.long, H.style], "server names");
      eq($$(".server-hint").map((n) => n.textContent), [H.script, H.svg, H.long, H.entity], "server hints");
      eq($$(".news-title").map((n) => n.textContent), [H.script, H.long], "news titles");
      eq($$(".news-body").map((n) => n.textContent), [H.svg], "news bodies");
      eq($(".news-time").firstChild.nodeValue, H.img, "news time");
      eq($(".event-title").textContent, H.link, "event title");
      eq($("#nickname").value, H.img, "nickname field");
      eq($("#dialog-title").textContent, H.img, "dialog title");
      eq($("#dialog-text").textContent, H.script + "\n" + H.long, "dialog text");
      eq($$(".dialog-btn").map((n) => n.textContent), [H.svg], "dialog button");
      eq([$("#game-path").textContent, $("#gpu-name").textContent, $("#help-image").textContent], [H.img, H.script, H.svg], "settings texts");
      // A direction override inside a name must not reorder the row around it.
      for (const node of $$(".server-name, .server-hint, .news-title, .news-body, .news-time, .event-title, #dialog-title, #dialog-text, .dialog-btn")) {
        eq(getComputedStyle(node).unicodeBidi, "isolate", "bidi isolation of ." + node.className);
      }
      // A very long name is cut inside its row and widens nothing.
      const list = $("#server-list").getBoundingClientRect();
      for (const row of $$(".server")) {
        const box = row.getBoundingClientRect();
        truthy(box.right <= list.right + 1 && box.left >= list.left - 1, "server row wider than its list: " + box.width + " > " + list.width);
      }
      truthy(document.documentElement.scrollWidth <= window.innerWidth, "page scrolls sideways");
      const count = $$(".server-count")[2].getBoundingClientRect();
      truthy(count.right <= list.right + 1, "the count of a long-named server is pushed out");
      eq(standIn.take(), [], "messages while rendering");
    });

    await check("the main screen's blocks stay inside the window and apart", async () => {
      const blocks = [".top", ".servers", ".action", ".links", ".news", ".events", ".footer"];
      for (const [name, state] of [["realistic", S().realistic], ["busy", S().downloading], ["hostile", with_(S().hostile, { dialog: null })]]) {
        await deliver(state);
        const boxes = blocks.map((selector) => [selector, $(selector).getBoundingClientRect()]);
        for (const [selector, box] of boxes) {
          truthy(box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth + 0.5 && box.bottom <= window.innerHeight + 0.5,
            name + ": " + selector + " leaves the window " + window.innerWidth + "x" + window.innerHeight + ": " + JSON.stringify(box));
        }
        for (let i = 0; i < boxes.length; i++) {
          for (let j = i + 1; j < boxes.length; j++) {
            const [a, p] = boxes[i];
            const [b, q] = boxes[j];
            const overlap = Math.min(p.right, q.right) - Math.max(p.left, q.left) > 0.5 && Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top) > 0.5;
            truthy(!overlap, name + ": " + a + " overlaps " + b);
          }
        }
      }
      await deliver(S().realistic);
    });

    await check("Play posts play; not while the game starts or runs, hidden while a task runs", async () => {
      await deliver(S().realistic);
      standIn.take();
      clickOn("#play");
      eq(standIn.take(), [{ type: "play" }], "click on Play");
      for (const phase of ["launching", "ingame"]) {
        await deliver(with_(S().realistic, { phase }));
        clickOn("#play");
        eq(standIn.take(), [], "click on Play while " + phase);
      }
      await deliver(S().downloading);
      truthy(!visible("#play"), "Play shown while busy");
    });

    await check("caption and status line follow the action and the phase", async () => {
      const table = [
        ["play", "ready", "ИГРАТЬ", "Игра готова к запуску"],
        ["install", "ready", "Установить", "Скачать файлы игры"],
        ["verify", "ready", "Проверить", "Проверить файлы игры"],
        ["update", "ready", "Обновить", "Доступна новая сборка"],
        ["play", "ingame", "В ИГРЕ", "Перезапустить игру"],
        ["update", "ingame", "В ИГРЕ", "Проверка после выхода"],
        ["launcher", "ready", "Обновить лаунчер", "Готова новая версия лаунчера"],
        ["launcher", "ingame", "В ИГРЕ", "Обновление готово после выхода"],
        ["play", "launching", "Запуск…", "Ожидаем окно игры"],
      ];
      for (const [action, phase, caption, status] of table) {
        await deliver(with_(S().realistic, { action, phase }));
        eq([$("#play-caption").textContent, $("#play-status").textContent], [caption, status], action + "/" + phase);
      }
    });

    await check("a server row posts its id and the selected one is marked", async () => {
      await deliver(S().realistic);
      standIn.take();
      const rows = $$(".server");
      eq(rows.map((row) => row.classList.contains("selected")), [true, false, false], "selected rows");
      rows[1].click();
      rows[2].click();
      eq(standIn.take(), [{ type: "server", id: 2 }, { type: "server", id: 3 }], "row clicks");
      // A server whose id is not an integer cannot be asked for.
      await deliver(with_(S().realistic, { servers: [S().server("7", "STRING ID", 5)] }));
      $(".server").click();
      eq(standIn.take(), [], "row with a string id");
    });

    await check("server counts, pings and the total", async () => {
      await deliver(S().realistic);
      eq($$(".server-figures").map((n) => n.textContent), ["812 / 1000", "407 / 1000 (+14)", "— / —"], "counts");
      eq($$(".server-ping").map((n) => n.textContent), ["38 мс", "~61 мс"], "pings");
      eq($$(".server-extra").map((n) => n.textContent), ["пик 934 · входят 12"], "day figures of the main server");
      eq($$(".server").map((n) => n.title), ["Аккаунтов: 48211", "", ""], "registered accounts");
      eq($("#total-online").textContent, "—", "total with a silent server");
      const known = S().realistic.servers.slice(0, 2);
      await deliver(with_(S().realistic, { servers: known }));
      eq($("#total-online").textContent, "1219", "total of live counts");
      await deliver(with_(S().realistic, { servers: [] }));
      eq([$$(".server").length, $("#total-online").textContent], [0, "0"], "empty list");
    });

    await check("task progress: title, detail, percent, pause, resume and cancel", async () => {
      await deliver(S().downloading);
      standIn.take();
      truthy(visible("#task"), "task panel hidden while busy");
      eq([$("#task-title").textContent, $("#task-detail").textContent, $("#task-percent").textContent],
        [S().downloading.title, S().downloading.detail, "42%"], "task texts");
      eq($("#task-fill").style.width, "42.5%", "bar width");
      truthy(visible("#task-pause") && !visible("#task-resume"), "pause offered, resume not");
      clickOn("#task-pause");
      clickOn("#task-cancel");
      eq(standIn.take(), [{ type: "pause" }, { type: "cancel" }], "pause and cancel");

      await deliver(with_(S().downloading, { paused: true, canPause: false }));
      truthy(!visible("#task-pause") && visible("#task-resume"), "resume offered when paused");
      truthy($("#task").classList.contains("paused"), "paused look");
      clickOn("#task-resume");
      eq(standIn.take(), [{ type: "resume" }], "resume");

      await deliver(with_(S().downloading, { canPause: false, progress: -1, cancelling: true }));
      truthy($("#task-bar").classList.contains("indeterminate"), "indeterminate bar");
      eq($("#task-percent").textContent, "", "percent of an indeterminate task");
      truthy(!visible("#task-pause"), "pause offered for a task that cannot pause");
      truthy($("#task-cancel").disabled, "cancel twice");
      await deliver(with_(S().downloading, { progress: 100 }));
      eq($("#task-percent").textContent, "100%", "full");
      await deliver(S().realistic);
      truthy(!visible("#task") && visible("#play"), "task panel after the task");
    });

    await check("a dialog from the model: texts, buttons in order, its commands", async () => {
      await deliver(with_(S().realistic, { dialog: S().crashDialog }));
      standIn.take();
      truthy(visible("#dialog"), "dialog hidden");
      truthy($("#app").inert && $("#settings").inert, "the screen behind the dialog still takes focus");
      eq($("#dialog-title").textContent, S().crashDialog.title, "title");
      eq($("#dialog-text").textContent, S().crashDialog.text, "text");
      eq($$(".dialog-btn").map((b) => b.textContent), S().crashDialog.actions.map((a) => a.label), "buttons");
      $(".dialog-btn[data-action='send-crash']").click();
      eq(standIn.take(), [{ type: "dialog", id: "send-crash" }], "button click");
      key("Escape");
      eq(standIn.take(), [{ type: "dialog", id: "dismiss" }], "Escape");
      // The same model pushed again keeps the dialog as it is (focus, scroll).
      const first = $(".dialog-btn");
      await deliver(with_(S().realistic, { dialog: S().crashDialog }));
      truthy($(".dialog-btn") === first, "dialog rebuilt by an unchanged push");
      await deliver(with_(S().realistic, { dialog: null }));
      truthy(!visible("#dialog"), "dialog after null");
      truthy(!$("#app").inert && !$("#settings").inert, "the screen stays inert after the dialog");
      await deliver(with_(S().realistic, { dialog: { title: "Лаунчер", text: "t", actions: [{ id: "verify", label: "Проверить файлы" }] } }));
      key("Escape");
      eq(standIn.take(), [], "Escape on a dialog without dismiss");
    });

    await check("the privacy dialog scrolls its long text and keeps its three buttons", async () => {
      await deliver(with_(S().realistic, { dialog: S().privacyDialog }));
      standIn.take();
      truthy($("#dialog-panel").classList.contains("privacy"), "privacy look");
      const text = $("#dialog-text");
      truthy(text.scrollHeight > text.clientHeight, "long text not scrollable");
      const panel = $("#dialog-panel").getBoundingClientRect();
      truthy(panel.bottom <= window.innerHeight && panel.top >= 0, "privacy panel outside the window");
      for (const button of $$(".dialog-btn")) {
        const box = button.getBoundingClientRect();
        truthy(box.bottom <= panel.bottom && box.top >= panel.top, "button outside the panel: " + button.textContent);
      }
      $(".dialog-btn[data-action='privacy-continue']").click();
      eq(standIn.take(), [{ type: "dialog", id: "privacy-continue" }], "continue");
      await deliver(S().realistic);
    });

    await check("nickname: commit posts it once, typing survives a push", async () => {
      await deliver(S().realistic);
      standIn.take();
      const input = $("#nickname");
      input.focus();
      input.value = "lena moroz";
      await deliver(with_(S().realistic, { nickname: "Other_Name" }));
      eq(input.value, "lena moroz", "typed text after a push");
      input.dispatchEvent(new Event("change", { bubbles: true }));
      eq(standIn.take(), [{ type: "nickname", value: "lena moroz", sound: true, reducedMotion: false }], "commit");
      input.blur();
      await deliver(with_(S().realistic, { nickname: "Lena_Moroz" }));
      eq(input.value, "Lena_Moroz", "field after the launcher's answer");
      input.dispatchEvent(new Event("change", { bubbles: true }));
      eq(standIn.take(), [], "unchanged nickname");
      await deliver(with_(S().realistic, { nickname: "", nicknameValid: false }));
      truthy($(".nick-panel").classList.contains("invalid"), "invalid look");
      input.focus();
      truthy(visible("#nick-hint"), "rule hint while editing an invalid nickname");
      input.blur();
    });

    await check("links, news, events and window commands", async () => {
      await deliver(S().realistic);
      standIn.take();
      for (const id of ["website", "forum", "store", "help"]) $(`[data-link='${id}']`).click();
      $$(".news-item")[1].click();
      $(".event").click();
      for (const id of ["#btn-minimize", "#btn-maximize", "#btn-close", "#btn-privacy", "#btn-refresh"]) clickOn(id);
      eq(standIn.take(), [
        { type: "link", id: "website" }, { type: "link", id: "forum" }, { type: "link", id: "store" }, { type: "link", id: "help" },
        { type: "news", index: 1 }, { type: "event", index: 0 },
        { type: "minimize" }, { type: "maximize" }, { type: "close" }, { type: "privacy" }, { type: "refresh" },
      ], "clicks");
      mouseDown($("#top"));
      mouseDown($("#btn-close"));
      mouseDown($("#nickname"));
      mouseDown($("#grip"));
      eq(standIn.take(), [{ type: "drag" }, { type: "resize" }], "drag only from the free top area, then the grip");
    });

    await check("settings view: toggles, choices and file commands", async () => {
      await deliver(S().realistic);
      standIn.take();
      clickOn("#btn-settings");
      truthy(visible("#settings"), "settings hidden after the button");
      truthy($("#app").inert, "the main screen takes focus behind the settings view");
      await deliver(with_(S().realistic, { dialog: S().crashDialog }));
      await deliver(S().realistic);
      truthy($("#app").inert && !$("#settings").inert, "a dialog closing over the settings view frees the screen behind it");
      standIn.take();
      const enb = $("input[data-key='useEnb']");
      truthy(enb.checked, "useEnb from the state");
      enb.click();
      truthy(enb.checked, "toggle changed before the launcher answered");
      $("input[data-key='runAs']").click();
      $("[data-speed='25']").click();
      $("[data-interface='old']").click();
      await deliver(with_(S().realistic, { settings: S().settings({ gpuName: "NVIDIA GeForce RTX 3060" }) }));
      for (const id of ["#btn-path", "#btn-verify", "#btn-packages", "#btn-gpu-auto", "#btn-help-default", "#btn-help-choose", "#btn-reset", "#btn-gamebar"]) clickOn(id);
      eq(standIn.take(), [
        { type: "set", key: "useEnb", value: false }, { type: "set", key: "runAs", value: true },
        { type: "set", key: "speedLimit", value: 25 }, { type: "set", key: "interfaceMode", value: "old" },
        { type: "path" }, { type: "verify" }, { type: "packages" }, { type: "gpu-auto" },
        { type: "helpimage-default" }, { type: "helpimage" }, { type: "reset" }, { type: "gamebar" },
      ], "settings messages");
      truthy(!visible("#btn-default-path"), "default-path offered for the default folder");
      await deliver(with_(S().realistic, { settings: S().settings({ path: "D:\\Trevalon", speedLimit: 25, interfaceMode: "old", useEnb: false }) }));
      truthy(visible("#btn-default-path"), "default-path missing for another folder");
      truthy(!visible("#btn-gpu-auto"), "automatic card choice offered while it is the choice");
      clickOn("#btn-default-path");
      eq(standIn.take(), [{ type: "default-path" }], "default path");
      truthy(!enb.checked, "toggle after the launcher's answer");
      truthy($("[data-speed='25']").classList.contains("selected") && $("[data-interface='old']").classList.contains("selected"), "selected choices");
      key("Escape");
      truthy(!visible("#settings"), "Escape closes the settings view");
      truthy(!$("#app").inert, "the main screen stays inert after the settings view");
    });

    await check("the nickname effect draws the glass and clears it", async () => {
      await deliver(S().realistic);
      standIn.take();
      const glass = { rays: "M10,21 100,200 ", rings: "M5,5 6,6 ", splinters: "", hole: "M1,1 5,5 9,1 Z" };
      await deliver({ type: "nickname-effect", invert: true, glass, motion: [[0, 1.0, 0], [1565, 1.05, -28], [1880, 1, 0]] });
      truthy(visible("#effect-layer"), "effect layer hidden");
      const d = $$("#effect-layer path").map((p) => p.getAttribute("d"));
      eq(d, [glass.rays, glass.rays, glass.rays, glass.rings, glass.hole], "glass paths");
      truthy($("#effect-layer .effect-invert"), "no inverted layer");
      await wait(4300);
      truthy(!visible("#effect-layer") && $$("#effect-layer *").length === 0, "effect left behind");
      eq(standIn.take(), [], "messages of the effect");
    });

    await check("unknown messages and non-objects change nothing", async () => {
      await deliver(S().realistic);
      const before = $("#server-list").innerHTML.length;
      for (const data of [null, 7, "not json", "[1,2]", [1, 2], { type: "surprise", servers: [] }]) await deliver(data);
      eq($("#server-list").innerHTML.length, before, "server list");
      eq(standIn.take(), [], "messages");
    });

    await check("obeys its Content-Security-Policy", async () => {
      const policy = loaded.policy;
      for (const part of ["default-src 'none'", "script-src 'self'", "style-src 'self'"]) {
        truthy(policy.includes(part), "policy lacks " + part + ": " + policy);
      }
      truthy(!/unsafe-|https?:|\*/.test(policy), "policy opens a door: " + policy);
      eq(standIn.violations, [], "violations while the page ran");
      // The recorder hears a violation when there is one.
      const probe = document.createElement("div");
      probe.setAttribute("style", "color: red");
      document.body.appendChild(probe);
      await wait(50);
      truthy(standIn.violations.length > 0, "a blocked inline style was not recorded");
      probe.remove();
      standIn.violations.length = 0;
    });

    // Last: after a failure the page stays silent.
    await check("a fault while drawing posts ui-error once and the page falls silent", async () => {
      standIn.take();
      const broken = with_(S().realistic, {});
      Object.defineProperty(broken, "servers", { get() { throw new Error("boom in servers"); } });
      await deliver(broken);
      const sent = standIn.take();
      eq(sent.map((m) => m.type), ["ui-error"], "messages after the fault");
      truthy(/boom in servers/.test(sent[0].message), "message of ui-error: " + sent[0].message);
      await deliver(broken);
      clickOn("#btn-close");
      eq(standIn.take(), [], "messages after ui-error");
    });
  }

  function report() {
    const out = document.createElement("pre");
    out.id = "results";
    out.textContent = JSON.stringify({ done: true, viewport: [window.innerWidth, window.innerHeight], cases: results });
    document.body.appendChild(out);
  }

  window.addEventListener("load", () => {
    run().catch((error) => results.push({ name: "runner", ok: false, detail: String(error) })).then(report);
  });
})();
