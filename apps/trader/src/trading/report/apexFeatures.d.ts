// The chart library's feature entries register themselves and export nothing.
declare module 'apexcharts/features/legend'
