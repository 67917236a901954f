// Text selection is switched off on the page while a panel is dragged or
// resized, so the pointer does not paint a selection across the chart.
let holders = 0
let saved = ''

export function holdTextSelection(): () => void {
  if (holders++ === 0) {
    saved = document.body.style.userSelect
    document.body.style.userSelect = 'none'
  }
  let released = false
  return () => {
    if (released) return
    released = true
    if (--holders === 0) document.body.style.userSelect = saved
  }
}
