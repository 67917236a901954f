// The kit's full component list; the registry test holds the registry to it.
export const kitComponentNames = [
  // Controls and forms
  'ZButton', 'ZButtonGroup', 'ZButtonGroupSeparator', 'ZInput', 'ZTextarea', 'ZSelect', 'ZAutocomplete',
  'ZCheckbox', 'ZSwitch', 'ZRadio', 'ZRadioGroup', 'ZNumberField', 'ZSlider', 'ZInputOtp', 'ZTagInput',
  'ZRating', 'ZForm', 'ZFileUpload',
  // Overlays
  'ZDialog', 'ZDialogHeader', 'ZDialogBody', 'ZDialogFooter', 'ZDrawer', 'ZPopover', 'ZTooltip', 'ZDropdown',
  'ZDropdownTrigger', 'ZDropdownPopover', 'ZDropdownMenu', 'ZDropdownItem', 'ZDropdownItemIndicator',
  'ZDropdownSection', 'ZDropdownSubmenuTrigger', 'ZDropdownSubmenuIndicator', 'ZDropdownSeparator',
  'ZContextMenu', 'ZToastProvider', 'ZCommandPalette',
  // Pickers
  'ZCalendar', 'ZRangeCalendar', 'ZDateField', 'ZTimeField', 'ZDatePicker', 'ZDateRangePicker',
  'ZColorSwatch', 'ZColorField', 'ZColorSlider', 'ZColorArea', 'ZColorPicker',
  // Data display
  'ZTable', 'ZPagination', 'ZTreeView',
  // Decorative, motion and layout
  'ZMagneticButton', 'ZElasticSlider', 'ZAnimatedNumber', 'ZMarquee', 'ZTypewriter', 'ZGradientText',
  'ZConfetti', 'ZBentoGrid', 'ZBentoGridItem', 'ZResizable', 'ZInfiniteScroll', 'ZAspectRatio',
  // Content and status display
  'ZKbd', 'ZScrollShadow', 'ZTabs', 'ZAccordion', 'ZCollapsible', 'ZCard', 'ZCardHeader', 'ZCardTitle',
  'ZCardDescription', 'ZCardContent', 'ZCardFooter', 'ZBadge', 'ZChip', 'ZAvatar', 'ZMeter', 'ZProgressBar',
  'ZProgressCircle', 'ZSkeleton', 'ZSpinner', 'ZAlert', 'ZSeparator', 'ZBreadcrumbs', 'ZStepper', 'ZCarousel',
  'ZTimeline', 'ZTimelineNav', 'ZCodeBlock', 'ZImageCompare',
  // Live price chart
  'ZChart',
] as const

export type KitComponentName = (typeof kitComponentNames)[number]
