// The launcher's HTML face. It draws everything from the state document the
// launcher posts through window.chrome.webview and answers with small typed
// messages; it keeps no state of the launcher's own. Every text that comes
// from the launcher goes into the page as text (textContent), never as markup.
(function () {
  "use strict";

  const webview = window.chrome && window.chrome.webview;
  let failed = false;

  function post(message) {
    if (webview && !failed) webview.postMessage(message);
  }

  // The launcher falls back to its native screens on "ui-error"; the page says
  // so once, whatever broke.
  function fail(error) {
    if (failed || !webview) return;
    const text = error && error.message ? error.message : String(error);
    webview.postMessage({ type: "ui-error", message: text.slice(0, 2000) });
    failed = true;
  }
  window.addEventListener("error", (event) => fail(event.error || event.message));
  window.addEventListener("unhandledrejection", (event) => fail(event.reason));

  // --- Reading the state document: wrong types read as empty ------------------

  const str = (v) => (typeof v === "string" ? v : "");
  const int = (v) => (Number.isInteger(v) ? v : null);
  const num = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);
  const flag = (v) => v === true;
  const list = (v) => (Array.isArray(v) ? v : []);
  const record = (v) => (v && typeof v === "object" && !Array.isArray(v) ? v : {});

  // --- Building elements ------------------------------------------------------

  const byId = (id) => document.getElementById(id);

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // A launcher text in its own bidirectional island (class "t").
  function textEl(tag, className, text) {
    return el(tag, className ? className + " t" : "t", text);
  }

  function setText(id, text) {
    const node = byId(id);
    if (node.textContent !== text) node.textContent = text;
  }

  function image(src) {
    const node = el("img");
    node.src = src;
    node.alt = "";
    node.draggable = false;
    return node;
  }

  // --- Main action ------------------------------------------------------------

  const CAPTIONS = { install: "Установить", verify: "Проверить", update: "Обновить", play: "ИГРАТЬ" };
  const STATUS = {
    install: "Скачать файлы игры",
    verify: "Проверить файлы игры",
    update: "Доступна новая сборка",
    play: "Игра готова к запуску",
  };

  function actionTexts(state) {
    const action = str(state.action);
    const phase = str(state.phase);
    const inGame = phase === "ingame";
    let caption = CAPTIONS[action] || "Продолжить";
    let status = STATUS[action] || "Скачать файлы игры";
    if (inGame) {
      caption = "В ИГРЕ";
      status = action === "play" ? "Перезапустить игру" : "Проверка после выхода";
    }
    if (action === "launcher") {
      caption = inGame ? "В ИГРЕ" : "Обновить лаунчер";
      status = inGame ? "Обновление готово после выхода" : "Готова новая версия лаунчера";
    }
    if (phase === "launching") {
      caption = "Запуск…";
      status = "Ожидаем окно игры";
    }
    return { caption, status };
  }

  function renderAction(state) {
    const { caption, status } = actionTexts(state);
    setText("play-caption", caption);
    byId("play-caption").classList.toggle("long", caption.length > 12);
    setText("play-status", status);
    const play = byId("play");
    // While the game starts or runs the launcher ignores "play".
    play.disabled = str(state.phase) !== "ready";

    const busy = flag(state.busy);
    play.hidden = busy;
    byId("task").hidden = !busy;
    if (!busy) return;
    const progress = num(state.progress);
    const known = progress !== null && progress >= 0;
    setText("task-title", str(state.title));
    setText("task-detail", str(state.detail));
    setText("task-percent", known ? Math.floor(Math.min(progress, 100)) + "%" : "");
    byId("task-bar").classList.toggle("indeterminate", !known);
    byId("task-fill").style.width = known ? Math.min(progress, 100) + "%" : "";
    const paused = flag(state.paused);
    const cancelling = flag(state.cancelling);
    byId("task").classList.toggle("paused", paused);
    byId("task-pause").hidden = !flag(state.canPause) || paused;
    byId("task-resume").hidden = !paused;
    const cancel = byId("task-cancel");
    cancel.disabled = cancelling;
    cancel.textContent = cancelling ? "Отмена…" : "Отмена";
  }

  // --- Server list ------------------------------------------------------------

  function countText(server) {
    const online = int(server.online);
    if (online === null) return { players: "—", rest: " / —" };
    const max = int(server.max);
    const queued = int(server.queued);
    let rest = " / " + (max === null ? "—" : max);
    if (queued !== null && queued > 0) rest += " (+" + queued + ")";
    return { players: String(online), rest };
  }

  function telemetryText(server) {
    const parts = [];
    const peak = int(server.peak);
    const joining = int(server.joining);
    if (peak !== null) parts.push("пик " + peak);
    if (joining !== null) parts.push("входят " + joining);
    return parts.join(" · ");
  }

  function pingText(server) {
    const ping = int(server.pingMs);
    if (ping === null) return "";
    return (flag(server.pingEstimated) ? "~" : "") + ping + " мс";
  }

  function serverRow(server, index, selected) {
    const id = int(server.id);
    const row = el("button", "server");
    row.type = "button";
    row.dataset.index = String(index);
    if (id !== null && id === selected) row.classList.add("selected");
    row.appendChild(el("span", "badge", String(index + 1)));

    const words = el("span", "server-words");
    words.appendChild(textEl("span", "server-name", str(server.name)));
    const hint = str(server.hint);
    if (hint) words.appendChild(textEl("span", "server-hint", hint));
    const extra = telemetryText(server);
    if (extra) words.appendChild(el("span", "server-extra", extra));
    row.appendChild(words);

    const count = el("span", "server-count");
    const { players, rest } = countText(server);
    const figures = el("span", "server-figures");
    figures.appendChild(el("b", "", players));
    figures.appendChild(document.createTextNode(rest));
    count.appendChild(figures);
    count.appendChild(image("img/onlineservericon.png"));
    const side = el("span", "server-side");
    side.appendChild(count);
    const ping = pingText(server);
    if (ping) side.appendChild(el("span", "server-ping", ping));
    row.appendChild(side);
    const registered = int(server.registered);
    if (registered !== null) row.title = "Аккаунтов: " + registered;

    row.addEventListener("click", () => {
      if (id !== null) post({ type: "server", id });
    });
    const li = el("li");
    li.appendChild(row);
    return li;
  }

  let lastServers = null;
  function renderServers(state) {
    const servers = list(state.servers).map(record);
    const selected = int(state.selected);
    const key = JSON.stringify([servers, selected]);
    if (key !== lastServers) {
      lastServers = key;
      byId("server-list").replaceChildren(...servers.map((server, index) => serverRow(server, index, selected)));
    }
    // The total is unknown while any server has no usable live count.
    const unknown = servers.some((server) => int(server.online) === null);
    const total = servers.reduce((sum, server) => sum + (int(server.online) || 0), 0);
    setText("total-online", unknown ? "—" : String(total));
  }

  // --- News and events ----------------------------------------------------------

  let lastNews = null;
  function renderNews(state) {
    const news = list(state.news).map(record);
    const key = JSON.stringify(news);
    if (key === lastNews) return;
    lastNews = key;
    const items = news.map((item, index) => {
      const row = el("button", "news-item");
      row.type = "button";
      row.dataset.index = String(index);
      row.appendChild(el("span", "news-bar"));
      row.appendChild(textEl("span", "news-title", str(item.title)));
      const body = str(item.body).split("\n")[0];
      if (body) row.appendChild(textEl("span", "news-body", body));
      const time = textEl("span", "news-time", str(item.time));
      if (flag(item.hasLink)) time.appendChild(el("span", "news-link", "↗"));
      row.appendChild(time);
      row.title = str(item.title);
      row.addEventListener("click", () => post({ type: "news", index }));
      const li = el("li");
      li.appendChild(row);
      return li;
    });
    if (items.length === 0) items.push(el("li", "news-empty", "Новостей пока нет"));
    byId("news-list").replaceChildren(...items);
  }

  let lastEvents = null;
  function renderEvents(state) {
    const events = list(state.events).map(record);
    const key = JSON.stringify(events);
    if (key === lastEvents) return;
    lastEvents = key;
    byId("events").hidden = events.length === 0;
    // Two cards fit beside each other under the news; more would be unreadable.
    byId("event-list").replaceChildren(...events.slice(0, 2).map((event, index) => {
      const li = el("li", "event-slot");
      const card = el("button", "event");
      card.type = "button";
      card.dataset.index = String(index);
      const mark = el("span", "event-mark");
      mark.appendChild(image("img/loudlyaction.png"));
      card.appendChild(mark);
      const words = el("span", "event-words");
      words.appendChild(el("span", "event-kicker", "СОБЫТИЕ"));
      words.appendChild(textEl("span", "event-title", str(event.title)));
      card.appendChild(words);
      card.addEventListener("click", () => post({ type: "event", index }));
      li.appendChild(card);
      return li;
    }));
  }

  // --- Nickname -------------------------------------------------------------------

  let shownNickname = "";
  let nicknameValid = true;
  function renderNickname(state) {
    const input = byId("nickname");
    shownNickname = str(state.nickname);
    // The player's typing wins over a push that arrives meanwhile.
    if (document.activeElement !== input && input.value !== shownNickname) input.value = shownNickname;
    nicknameValid = flag(state.nicknameValid);
    input.closest(".nick-panel").classList.toggle("invalid", !nicknameValid);
    byId("nick-hint").hidden = nicknameValid || document.activeElement !== input;
  }

  function commitNickname() {
    const input = byId("nickname");
    if (input.value === shownNickname) return;
    post({
      type: "nickname",
      value: input.value,
      sound: true,
      reducedMotion: window.matchMedia("(prefers-reduced-motion: reduce)").matches,
    });
  }

  // --- Dialog from the launcher's model ------------------------------------------

  const PRIMARY = new Set(["packages-install", "retry-entry", "repair-play", "send-crash", "verify", "nick-generate", "privacy-continue"]);

  let lastDialog = null;
  let dialogActions = [];
  function renderDialog(state) {
    const model = state.dialog && typeof state.dialog === "object" && !Array.isArray(state.dialog) ? state.dialog : null;
    const key = JSON.stringify(model);
    if (key === lastDialog) return;
    lastDialog = key;
    const overlay = byId("dialog");
    // Focus and clicks stay inside the launcher's dialog while it shows.
    byId("app").inert = !!model || !byId("settings").hidden;
    byId("settings").inert = !!model;
    if (!model) {
      overlay.hidden = true;
      dialogActions = [];
      return;
    }
    byId("dialog-panel").classList.toggle("privacy", str(model.kind) === "privacy");
    setText("dialog-title", str(model.title));
    const text = byId("dialog-text");
    text.textContent = str(model.text);
    text.scrollTop = 0;
    dialogActions = list(model.actions).map(record).filter((action) => str(action.id) !== "");
    const buttons = dialogActions.map((action) => {
      const id = str(action.id);
      const button = el("button", "dialog-btn t", str(action.label));
      button.type = "button";
      button.dataset.action = id;
      if (PRIMARY.has(id)) button.classList.add("primary");
      button.addEventListener("click", () => post({ type: "dialog", id }));
      return button;
    });
    byId("dialog-actions").replaceChildren(...buttons);
    overlay.hidden = false;
    const first = buttons.find((button) => button.classList.contains("primary")) || buttons[0];
    if (first) first.focus({ preventScroll: true });
  }

  // --- Settings view (the page's own; the launcher has no dialog for it) ----------

  const SPEEDS = [0, 1, 5, 10, 25, 50, 100];
  const DEFAULT_PATH = "C:\\Games\\Trevalon Online";

  function buildSpeedChoices() {
    byId("speed-choices").replaceChildren(...SPEEDS.map((value) => {
      const button = el("button", "small-btn", value === 0 ? "Без ограничений" : value + " Мбит/с");
      button.type = "button";
      button.dataset.speed = String(value);
      button.addEventListener("click", () => post({ type: "set", key: "speedLimit", value }));
      return button;
    }));
  }

  function renderSettings(state) {
    const settings = record(state.settings);
    for (const box of document.querySelectorAll("input[data-key]")) {
      box.checked = flag(settings[box.dataset.key]);
    }
    const mode = str(settings.interfaceMode) === "old" ? "old" : "new";
    for (const card of document.querySelectorAll("[data-interface]")) {
      card.classList.toggle("selected", card.dataset.interface === mode);
    }
    setText("interface-note", flag(settings.interfacePending)
      ? "Применится после выхода из игры"
      : "HUD, неймтеги, голосовой чат и все игровые окна");
    byId("graphics-note").hidden = !flag(settings.graphicsPending);
    const path = str(settings.path);
    setText("game-path", path);
    byId("btn-default-path").hidden = path === DEFAULT_PATH;
    const speed = int(settings.speedLimit) || 0;
    for (const button of document.querySelectorAll("[data-speed]")) {
      button.classList.toggle("selected", Number(button.dataset.speed) === speed);
    }
    const gpu = str(settings.gpuName) || "Автоматически";
    setText("gpu-name", gpu);
    byId("btn-gpu-auto").hidden = gpu === "Автоматически";
    setText("help-image", str(settings.helpImage) || "Стандартная подсказка");
  }

  // --- Whole state ----------------------------------------------------------------------

  function renderState(state) {
    renderServers(state);
    renderAction(state);
    renderNews(state);
    renderEvents(state);
    renderNickname(state);
    renderSettings(state);
    renderDialog(state);
    setText("version", str(state.version) ? "Версия " + str(state.version) : "");
    byId("app").hidden = false;
  }

  function onMessage(event) {
    if (failed) return;
    let data = event.data;
    if (typeof data === "string") {
      try {
        data = JSON.parse(data);
      } catch (error) {
        return;
      }
    }
    if (!data || typeof data !== "object" || Array.isArray(data)) return;
    try {
      if (data.type === undefined) renderState(data);
      else if (data.type === "nickname-effect") window.TrevalonEffect.play(data, byId("effect-layer"), byId("app"));
    } catch (error) {
      fail(error);
    }
  }

  // --- Wiring -------------------------------------------------------------------------------

  function onClick(id, handler) {
    byId(id).addEventListener("click", handler);
  }

  const SENDS = [
    ["play", "play"], ["btn-minimize", "minimize"], ["btn-maximize", "maximize"], ["btn-close", "close"],
    ["task-pause", "pause"], ["task-resume", "resume"], ["task-cancel", "cancel"], ["btn-privacy", "privacy"],
    ["btn-path", "path"], ["btn-default-path", "default-path"], ["btn-verify", "verify"], ["btn-packages", "packages"],
    ["btn-gpu-auto", "gpu-auto"], ["btn-help-default", "helpimage-default"], ["btn-help-choose", "helpimage"],
    ["btn-reset", "reset"], ["btn-gamebar", "gamebar"], ["btn-refresh", "refresh"],
  ];

  let closeSettings = () => {};

  function wireSettings() {
    const settings = byId("settings");
    const show = (open) => {
      settings.hidden = !open;
      byId("app").inert = open || !byId("dialog").hidden;
    };
    onClick("btn-settings", () => show(true));
    onClick("settings-close", () => show(false));
    settings.addEventListener("click", (event) => {
      if (event.target === settings) show(false);
    });
    closeSettings = () => show(false);
    buildSpeedChoices();
    for (const box of document.querySelectorAll("input[data-key]")) {
      box.addEventListener("change", () => {
        const value = box.checked;
        // The launcher's next state says what was really applied.
        box.checked = !value;
        post({ type: "set", key: box.dataset.key, value });
      });
    }
    for (const card of document.querySelectorAll("[data-interface]")) {
      card.addEventListener("click", () => post({ type: "set", key: "interfaceMode", value: card.dataset.interface }));
    }
  }

  function wireNickname() {
    const input = byId("nickname");
    const hint = byId("nick-hint");
    input.addEventListener("change", commitNickname);
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") input.blur();
      if (event.key === "Escape") {
        input.value = shownNickname;
        input.blur();
      }
    });
    input.addEventListener("focus", () => { hint.hidden = nicknameValid; });
    input.addEventListener("blur", () => { hint.hidden = true; });
  }

  // The frameless window moves and sizes through the launcher's system loops.
  function wireWindow() {
    const top = byId("top");
    const onControl = (event) => event.target.closest("button, input, label");
    top.addEventListener("mousedown", (event) => {
      if (event.button !== 0 || onControl(event)) return;
      event.preventDefault();
      post({ type: "drag" });
    });
    top.addEventListener("dblclick", (event) => {
      if (!onControl(event)) post({ type: "maximize" });
    });
    byId("grip").addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      post({ type: "resize" });
    });
  }

  function wire() {
    for (const [id, type] of SENDS) onClick(id, () => post({ type }));
    onClick("brand", () => post({ type: "link", id: "website" }));
    for (const link of document.querySelectorAll("[data-link]")) {
      link.addEventListener("click", () => post({ type: "link", id: link.dataset.link }));
    }
    wireSettings();
    wireNickname();
    wireWindow();
    document.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      if (!byId("dialog").hidden) {
        if (dialogActions.some((action) => str(action.id) === "dismiss")) post({ type: "dialog", id: "dismiss" });
      } else if (!byId("settings").hidden) {
        closeSettings();
      }
    });
    document.addEventListener("contextmenu", (event) => event.preventDefault());
    // Nothing dropped on the page may navigate it away.
    for (const type of ["dragstart", "dragover", "drop"]) document.addEventListener(type, (event) => event.preventDefault());
  }

  function start() {
    if (!webview) return;
    try {
      wire();
      webview.addEventListener("message", onMessage);
      post({ type: "ready" });
    } catch (error) {
      fail(error);
    }
  }

  start();
})();
