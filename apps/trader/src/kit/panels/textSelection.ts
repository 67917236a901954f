// Text selection is switched off on the page while a panel, a splitter or a tab
// is dragged, so the pointer neither paints a selection across the page nor
// scrolls a list sideways by selecting into it. The style alone is not enough
// on every engine; blocking "selectstart" is.
let holders = 0
let saved = ''
let savedWebkit = ''
const block = (e: Event) => e.preventDefault()

export function holdTextSelection(): () => void {
  if (holders++ === 0) {
    const style = document.body.style
    saved = style.userSelect
    savedWebkit = style.getPropertyValue('-webkit-user-select')
    style.userSelect = 'none'
    style.setProperty('-webkit-user-select', 'none')
    document.addEventListener('selectstart', block, true)
    window.getSelection?.()?.removeAllRanges()
  }
  let released = false
  return () => {
    if (released) return
    released = true
    if (--holders === 0) {
      const style = document.body.style
      style.userSelect = saved
      if (savedWebkit) style.setProperty('-webkit-user-select', savedWebkit)
      else style.removeProperty('-webkit-user-select')
      document.removeEventListener('selectstart', block, true)
    }
  }
}
