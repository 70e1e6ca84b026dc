// State documents the launcher could post: one a player would see on an
// ordinary evening, and one whose every text is hostile.
(function () {
  "use strict";

  function settings(extra) {
    return Object.assign({
      path: "C:\\Games\\Trevalon Online",
      speedLimit: 0,
      interfaceMode: "new",
      graphicsPending: false,
      interfacePending: false,
      helpImage: "",
      gpuName: "Автоматически",
      disableFoliage: false,
      useEnb: true,
      crowdPerformance: false,
      runAs: false,
      hideOnGame: true,
      directXWrapper: false,
      streamMode: false,
      replaceHelp: false,
    }, extra || {});
  }

  function server(id, name, online, extra) {
    return Object.assign({
      id, name, hint: "", online, max: 1000, queued: 0,
      registered: null, peak: null, joining: null, pingMs: 38, pingEstimated: false,
    }, extra || {});
  }

  const realistic = {
    version: "2.0.117",
    nickname: "Gleb_Zvezdin",
    nicknameValid: true,
    selected: 1,
    servers: [
      server(1, "SELTIS", 812, { hint: "Основной", peak: 934, joining: 12, registered: 48211 }),
      server(2, "ARDENT", 407, { hint: "Новый сервер", queued: 14, pingMs: 61, pingEstimated: true }),
      server(3, "KORVEN", null, { hint: "Нет ответа", pingMs: null }),
    ],
    news: [
      { title: "Зимнее обновление: новые районы, транспорт и работа для новичков", time: "24 декабря", body: "Подробности на форуме.", hasLink: true },
      { title: "Технические работы 28 декабря с 06:00 до 08:00 МСК", time: "23 декабря", body: "", hasLink: false },
      { title: "Конкурс на лучший скриншот недели", time: "20 декабря", body: "Присылайте работы.", hasLink: true },
    ],
    events: [{ title: "Новогодняя ярмарка на центральной площади" }],
    settings: settings(),
    dialog: null,
    phase: "ready",
    action: "play",
    busy: false,
    cancelling: false,
    canPause: false,
    paused: false,
    progress: -1,
    title: "",
    detail: "",
  };

  const downloading = Object.assign({}, realistic, {
    action: "update",
    busy: true,
    canPause: true,
    progress: 42.5,
    title: "Обновление файлов игры",
    detail: "models/gta3.img — 1.2 ГБ из 2.9 ГБ",
  });

  const crashDialog = {
    title: "Игра завершилась с ошибкой",
    text: "Игра закрылась через 12 секунд после запуска.\n\nОтправятся никнейм, версии и сведения об ошибке. Без дампа памяти и личных файлов.",
    actions: [
      { id: "repair-play", label: "Проверить и играть" },
      { id: "save-crash", label: "Сохранить отчёт" },
      { id: "send-crash", label: "Отправить в поддержку" },
      { id: "dismiss", label: "Закрыть" },
    ],
  };

  const privacyText = Array.from({ length: 40 }, (_, i) =>
    (i + 1) + ". Лаунчер хранит никнейм, выбранный сервер и настройки на этом компьютере и отправляет сведения об ошибках только по вашей просьбе.").join("\n\n");

  const privacyDialog = {
    kind: "privacy",
    title: "Политика конфиденциальности",
    text: privacyText,
    actions: [
      { id: "privacy-continue", label: "Ознакомился, продолжить" },
      { id: "privacy-open", label: "Открыть в браузере" },
      { id: "dismiss", label: "Не запускать" },
    ],
  };

  // Every string a launcher text could carry that would do harm as markup.
  const HOSTILE = {
    img: "<img src=x onerror=\"window.__pwned='img'\">",
    script: "</script><script>window.__pwned='script'</script>",
    svg: "<svg onload=\"window.__pwned='svg'\"></svg>",
    entity: "&lt;b&gt;not bold&lt;/b&gt; & <b>bold?</b>",
    rtl: "\u202Eevil\u202C then \u2067isolate",
    long: "W".repeat(600),
    style: "<style>body{display:none}</style>",
    link: "<a href=\"javascript:window.__pwned='link'\">click</a>",
  };

  const hostile = Object.assign({}, realistic, {
    nickname: HOSTILE.img,
    nicknameValid: false,
    selected: 11,
    servers: [
      server(10, HOSTILE.img, 1, { hint: HOSTILE.script }),
      server(11, HOSTILE.rtl, 2, { hint: HOSTILE.svg }),
      server(12, HOSTILE.long, 3, { hint: HOSTILE.long }),
      server(13, HOSTILE.style, 4, { hint: HOSTILE.entity }),
    ],
    news: [
      { title: HOSTILE.script, time: HOSTILE.img, body: HOSTILE.svg, hasLink: true },
      { title: HOSTILE.long, time: HOSTILE.rtl, body: "", hasLink: false },
    ],
    events: [{ title: HOSTILE.link }],
    settings: settings({ path: HOSTILE.img, gpuName: HOSTILE.script, helpImage: HOSTILE.svg }),
    dialog: {
      title: HOSTILE.img,
      text: HOSTILE.script + "\n" + HOSTILE.long,
      actions: [{ id: "dismiss", label: HOSTILE.svg }],
    },
  });

  window.pageStates = { realistic, downloading, crashDialog, privacyDialog, hostile, HOSTILE, settings, server };
})();
