// The nickname effect as the page plays it: the launcher sends the timeline of
// the effect it has just triggered and plays only the sound itself. The three
// parts run side by side, as on the native screens: the inverted picture
// (4 s), the swell-and-jerk of the whole window (1.88 s) and the cracked glass
// (2.6 s). Path texts are polyline paths in the 3600 x 2400 canvas of the
// native screens, so the glass is an SVG stretched over the window.
(function () {
  "use strict";

  const SVG = "http://www.w3.org/2000/svg";
  const CANVAS_WIDTH = 3600;
  const MOTION_MS = 1880;
  const MAX_PATH_TEXT = 200000;

  function reducedMotion() {
    return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  }

  function pathText(value) {
    return typeof value === "string" && value.length <= MAX_PATH_TEXT ? value : "";
  }

  function svgPath(d, attributes) {
    const path = document.createElementNS(SVG, "path");
    path.setAttribute("d", d);
    for (const [name, value] of Object.entries(attributes)) path.setAttribute(name, value);
    return path;
  }

  const LINE = { fill: "none", "stroke-linejoin": "round", "stroke-linecap": "round" };

  function glassLayer(glass) {
    const svg = document.createElementNS(SVG, "svg");
    svg.setAttribute("viewBox", "0 0 3600 2400");
    svg.setAttribute("preserveAspectRatio", "none");
    const rays = pathText(glass.rays);
    const rings = pathText(glass.rings);
    const splinters = pathText(glass.splinters);
    const hole = pathText(glass.hole);
    // Main rays carry a dark halo so they read on light and dark parts alike.
    const strokes = [
      [rays, { stroke: "rgba(0,0,0,0.12)", "stroke-width": "15" }],
      [rays, { stroke: "rgba(0,0,0,0.45)", "stroke-width": "8" }],
      [rays, { stroke: "rgba(255,255,255,0.95)", "stroke-width": "5" }],
      [rings, { stroke: "rgba(255,255,255,0.8)", "stroke-width": "2" }],
      [splinters, { stroke: "rgba(255,255,255,0.7)", "stroke-width": "1.5" }],
    ];
    for (const [d, attributes] of strokes) {
      if (d) svg.appendChild(svgPath(d, Object.assign({}, LINE, attributes)));
    }
    if (hole) {
      svg.appendChild(svgPath(hole, { fill: "rgba(8,8,14,0.9)", stroke: "#ffffff", "stroke-width": "3", "stroke-linejoin": "round" }));
    }
    return svg;
  }

  function motionFrames(samples) {
    const frames = [];
    const unit = window.innerWidth / CANVAS_WIDTH;
    let last = -1;
    for (const sample of samples) {
      if (!Array.isArray(sample) || sample.length < 3) continue;
      const [ms, scale, offset] = sample;
      if (![ms, scale, offset].every(Number.isFinite) || ms < 0 || ms > MOTION_MS || ms < last) continue;
      last = ms;
      frames.push({ offset: ms / MOTION_MS, transform: "translateX(" + (offset * unit).toFixed(2) + "px) scale(" + scale + ")" });
    }
    if (frames.length === 0) return frames;
    if (frames[0].offset !== 0) frames.unshift({ offset: 0, transform: "none" });
    if (frames[frames.length - 1].offset !== 1) frames.push({ offset: 1, transform: "none" });
    return frames;
  }

  let running = [];

  function stop() {
    for (const item of running) item();
    running = [];
  }

  // Plays one timeline into the layer; a new timeline replaces the one that runs.
  function play(timeline, layer, moved) {
    stop();
    if (reducedMotion() || !timeline || typeof timeline !== "object") return;
    layer.hidden = false;
    const parts = [];

    if (timeline.invert === true) {
      const invert = document.createElement("div");
      invert.className = "effect-invert";
      layer.appendChild(invert);
      parts.push(invert.animate([
        { opacity: 0, offset: 0, easing: "cubic-bezier(0.4, 0, 0.2, 1)" },
        { opacity: 1, offset: 550 / 4000 },
        { opacity: 1, offset: 3450 / 4000, easing: "cubic-bezier(0.4, 0, 0.6, 1)" },
        { opacity: 0, offset: 1 },
      ], { duration: 4000, fill: "forwards" }));
      running.push(() => invert.remove());
    }

    if (Array.isArray(timeline.motion) && moved) {
      const frames = motionFrames(timeline.motion);
      if (frames.length > 1) {
        const motion = moved.animate(frames, { duration: MOTION_MS });
        parts.push(motion);
        running.push(() => motion.cancel());
      }
    }

    if (timeline.glass && typeof timeline.glass === "object") {
      const svg = glassLayer(timeline.glass);
      layer.appendChild(svg);
      parts.push(svg.animate([
        { opacity: 0, offset: 0 },
        { opacity: 1, offset: 120 / 2600 },
        { opacity: 1, offset: 1800 / 2600 },
        { opacity: 0, offset: 1 },
      ], { duration: 2600, fill: "forwards" }));
      running.push(() => svg.remove());
    }

    // A timer, not the animations' own end: animations stop while the window is
    // hidden, and the layer must not outlive the effect.
    const longest = Math.max(0, ...parts.map((animation) => animation.effect.getTiming().duration));
    const timer = setTimeout(() => {
      stop();
      layer.hidden = true;
    }, longest);
    running.push(() => clearTimeout(timer));
  }

  window.TrevalonEffect = { play, stop };
})();
